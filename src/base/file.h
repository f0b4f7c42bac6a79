// An open file of the operating system, owned and closed on destruction.
// Opening follows the platform's sharing rules: on this platform an open file can be
// renamed or deleted by others, which is what part files and inputs rely on.
#pragma once

#include <filesystem>

#include "base/io.h"
#include "base/result.h"

namespace base {

class File final : public ByteReader, public ByteWriter {
 public:
  // Opens an existing file for reading. The error is the system's error text.
  [[nodiscard]] static Result<File> open_for_read(const std::filesystem::path& path);
  // Creates a file for writing; an existing file of that name is emptied first.
  [[nodiscard]] static Result<File> create_for_write(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  [[nodiscard]] IoResult<std::size_t> read(std::span<char> dst) override;
  [[nodiscard]] IoResult<std::size_t> write(std::span<const char> src) override;

  // Closes the file now; further calls fail.
  void close();
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace base
