// An open file of the operating system, owned and closed on destruction, and the few questions
// about a folder entry that part files need. Opening follows the platform's sharing rules: on
// this platform an open file can be renamed or deleted by others, which part files rely on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/io.h"
#include "base/owned_fd.h"
#include "base/result.h"

namespace base {

// The identity of a file: two names or handles of one file have equal ids.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const FileId&, const FileId&) = default;
};

// What stands at a name itself, a link not followed.
struct EntryInfo {
  FileId id;
  bool regular_file = false;  // false for a link, a folder, a FIFO, a device or a socket
};

// What stands at path, a link at its last component not followed; none when nothing does.
// The error is the system's error text.
[[nodiscard]] Result<std::optional<EntryInfo>> entry_info(const std::filesystem::path& path);

// Deletes the entry at path: a link itself, never what it points to. The error is the
// system's error text.
[[nodiscard]] Status remove_entry(const std::filesystem::path& path);

// Swaps the entries at two paths in one step, links not followed: each name then names what
// the other named. Both must exist. The error is the system's error text, also where the
// file system cannot exchange.
[[nodiscard]] Status exchange_entries(const std::filesystem::path& a,
                                      const std::filesystem::path& b);

class File final : public ByteReader, public ByteWriter {
 public:
  // Opens an existing file for reading, links followed. Opening never waits, not even for the
  // writer of a FIFO; reads on the handle then wait as usual, so whether a regular file was
  // opened is for the caller to ask (is_regular_file). The error is the system's error text.
  [[nodiscard]] static Result<File> open_for_read(const std::filesystem::path& path);
  // Opens what stands at path for reading without waiting and without following a link at its
  // last component; none when nothing stands there. A link fails. The error is the system's.
  [[nodiscard]] static Result<std::optional<File>> open_entry_for_read(
      const std::filesystem::path& path);
  // Creates a new file for writing and reading back; fails when anything, a link included,
  // stands at path, so no link is ever followed. The error is the system's error text.
  [[nodiscard]] static Result<File> create_new(const std::filesystem::path& path);
  // Creates a file for writing; an existing file of that name is emptied first.
  [[nodiscard]] static Result<File> create_for_write(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  [[nodiscard]] IoResult<std::size_t> read(std::span<char> dst) override;
  [[nodiscard]] IoResult<std::size_t> write(std::span<const char> src) override;

  // Reads up to dst.size() bytes at `offset`, leaving the position alone; 0 past the end.
  [[nodiscard]] IoResult<std::size_t> read_at(std::span<char> dst, std::uint64_t offset) const;
  // Writes all of src at `offset`, leaving the position alone; interrupted writes are
  // retried, and one that writes nothing fails with kWriteZero.
  [[nodiscard]] IoResult<void> write_at(std::span<const char> src, std::uint64_t offset) const;
  // Cuts the file to `size` bytes (or extends it with zeros).
  [[nodiscard]] IoResult<void> truncate(std::uint64_t size) const;

  // A second handle to the same open file, sharing its position and its lock.
  [[nodiscard]] Result<File> duplicate() const;
  // Takes the exclusive advisory lock of the open file without waiting: false when another
  // open of the file holds it. The lock lasts until this handle and its duplicates are all
  // closed, and ends with the process. The error is the system's error text.
  [[nodiscard]] Result<bool> try_lock();
  // The identity of the open file. The error is the system's error text.
  [[nodiscard]] Result<FileId> id() const;
  // Whether the open file is a regular file (false also when that cannot be told).
  [[nodiscard]] bool is_regular_file() const;

  // Closes the file now; further calls fail.
  void close();
  [[nodiscard]] bool is_open() const { return fd_.get() >= 0; }

 private:
  explicit File(int fd) : fd_(fd) {}
  OwnedFd fd_;
};

}  // namespace base
