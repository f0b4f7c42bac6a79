/*
 * Provides a temporary folder for tests that removes itself, generators of small and large input
 * documents, and a whole-file reader. TestFolder creates its folder in the constructor, writes and
 * lists files under path_, and in its destructor adds owner permissions back to the folder before
 * deleting the tree. The free functions do not depend on the class.
 */
#include "main/test_folder.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace app::test {

TestFolder::TestFolder() {
  // mkdtemp replaces the trailing six X characters in place, so pattern must be a writable string
  // that ends in them. path_ is set only after mkdtemp succeeds, and a throw here means no
  // destructor runs.
  std::string pattern = (std::filesystem::temp_directory_path() / "quarrow-app-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ec;
  // Entries made unreadable by a test must not keep the folder alive.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // The error_code overloads keep the destructor from throwing, and a removal that fails is
  // silently ignored.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TestFolder::write(std::string_view name, std::string_view bytes) const {
  std::filesystem::path file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked only after the write, so a file that cannot be opened and a write that
  // fails both throw here. An existing file with the same name is truncated.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::vector<std::string> TestFolder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no set order and skips "." and "..". Sorting makes the
  // result comparable in assertions.
  std::ranges::sort(names);
  return names;
}

std::string small_document(std::string_view declaration_extra, int records) {
  std::string doc = fmt::format("<?xml version=\"1.0\"{}?>\n<数据>\n", declaration_extra);
  doc += "<总账基础信息><单位>测试</单位></总账基础信息>\n";
  // With records = 3 this emits record numbers 1, 2 and 3. A count of zero or less emits none.
  for (int i = 1; i <= records; ++i) doc += fmt::format("<凭证><号>{}</号></凭证>\n", i);
  doc += "</数据>\n";
  return doc;
}

void write_large_document(const std::filesystem::path& path, std::uint64_t min_bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<数据>\n"
         "<总账基础信息><单位>测试</单位></总账基础信息>\n";
  const std::string record = "<凭证>" + std::string(10'000, 'x') + "</凭证>\n";
  std::string block;
  while (block.size() < (4u << 20)) block += record;
  std::uint64_t written = 0;
  // Only block bytes are counted, so the file slightly exceeds min_bytes. For example, 5 MiB
  // writes two blocks, roughly 8 MiB. With min_bytes = 0 no records are written.
  while (written < min_bytes) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    written += block.size();
  }
  out << "</数据>\n";
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string rather than an error, because the iterators
  // of a failed stream compare equal at once.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace app::test
