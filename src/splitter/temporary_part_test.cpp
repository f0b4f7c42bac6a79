#include "splitter/temporary_part.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "splitter/test_support.h"

namespace splitter {
namespace {

using testing::read_file;
using testing::write_file;

// What stands at path, in a few words.
std::string describe(const std::filesystem::path& path) {
  const auto status = std::filesystem::symlink_status(path);
  switch (status.type()) {
    case std::filesystem::file_type::not_found:
      return "nothing";
    case std::filesystem::file_type::regular:
      return "file \"" + read_file(path) + "\"";
    case std::filesystem::file_type::directory:
      return "folder";
    case std::filesystem::file_type::symlink:
      return "link";
    case std::filesystem::file_type::fifo:
      return "fifo";
    default:
      return "other";
  }
}

std::string write_through(const TemporaryPart& part, std::string_view bytes) {
  auto file = part.open_writer();
  if (!file) return file.error();
  auto n = file->write(std::span<const char>(bytes.data(), bytes.size()));
  return n && *n == bytes.size() ? "" : "short write";
}

using TemporaryPartTest = testing::TempDirTest;

// Whatever stands at the name, the part is a new file of this run, a link's target and a hard
// link's other name keep their bytes, and a file that another claim holds is left alone.
TEST_F(TemporaryPartTest, ClaimsTheNameWhateverStandsThere) {
  const auto name = dir() / "t_1.xml.part";
  const auto target = dir() / "target.xml";
  std::optional<TemporaryPart> other;  // a claim of the same name held elsewhere
  struct Case {
    std::string_view name;
    std::function<void()> plant;
    std::string_view want, want_at_name;
  };
  const Case cases[] = {
      {"nothing", [] {}, "claimed", "file \"new\""},
      {"stale temporary", [&] { write_file(name, "old bytes"); }, "claimed", "file \"new\""},
      {"link to a file", [&] { std::filesystem::create_symlink(target, name); }, "claimed",
       "file \"new\""},
      {"dangling link", [&] { std::filesystem::create_symlink(dir() / "none", name); }, "claimed",
       "file \"new\""},
      {"hard link to a file", [&] { std::filesystem::create_hard_link(target, name); }, "claimed",
       "file \"new\""},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0); }, "claimed", "file \"new\""},
      {"folder", [&] { std::filesystem::create_directory(name); }, "Is a directory", "folder"},
      // write_through closes its writer again: the claim alone keeps the lock.
      {"file held by another claim",
       [&] {
         other = *TemporaryPart::create(name);
         ASSERT_EQ(write_through(*other, "held"), "");
       },
       kHeldByAnotherSplit, "file \"held\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(name);
    write_file(target, "target bytes");
    other.reset();
    c.plant();
    auto part = TemporaryPart::create(name);
    if (part) {
      EXPECT_EQ(part->path(), name);
      EXPECT_EQ(write_through(*part, "new"), "");
    }
    EXPECT_EQ(part ? "claimed" : part.error(), c.want);
    EXPECT_EQ(describe(name), c.want_at_name);
    EXPECT_EQ(read_file(target), "target bytes");
  }
}

TEST_F(TemporaryPartTest, RemovesOnlyTheFileItCreated) {
  const auto name = dir() / "t_1.xml.part";
  {
    auto part = TemporaryPart::create(name);
    ASSERT_TRUE(part) << part.error();
    part->remove();
    EXPECT_EQ(describe(name), "nothing");
    part->remove();  // already gone: nothing to do
  }
  auto part = TemporaryPart::create(name);
  ASSERT_TRUE(part) << part.error();
  write_file(dir() / "other", "someone else's");
  std::filesystem::rename(dir() / "other", name);
  part->remove();
  EXPECT_EQ(describe(name), "file \"someone else's\"");
}

// A claim that has been dropped, like one of a process that ended, no longer holds the name.
TEST_F(TemporaryPartTest, ADroppedClaimLeavesAStaleFile) {
  const auto name = dir() / "t_1.xml.part";
  {
    auto part = TemporaryPart::create(name);
    ASSERT_TRUE(part) << part.error();
    ASSERT_EQ(write_through(*part, "left behind"), "");
  }
  auto part = TemporaryPart::create(name);
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(describe(name), "file \"\"");
}

}  // namespace
}  // namespace splitter
