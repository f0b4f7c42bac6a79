// Test helpers for the commands: a fresh temporary folder removed with its contents, and
// generated input documents. Only for app_test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app::test {

class TestFolder {
 public:
  // Creates a new, empty folder under the system's temporary folder.
  TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  // Removes the folder and everything in it.
  ~TestFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes bytes to the file name inside the folder and returns its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const;
  // The names of the folder's entries, sorted.
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

// A small document: declaration (with `declaration_extra` inside it, e.g. " encoding=\"GBK\""),
// a root, one basic-information section and `records` records.
[[nodiscard]] std::string small_document(std::string_view declaration_extra = "", int records = 3);

// Writes a UTF-8 document of at least min_bytes at path: a root, one basic-information
// section and records of 10,000-byte texts, written in large blocks.
void write_large_document(const std::filesystem::path& path, std::uint64_t min_bytes);

// The bytes of a file.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

}  // namespace app::test
