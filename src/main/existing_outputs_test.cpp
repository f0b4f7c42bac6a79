#include "main/existing_outputs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "main/test_folder.h"
#include "shell/standin_shell.h"

namespace app {
namespace {

using test::TestFolder;

// Joining with spaces lets a whole list compare as one string; an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  return fmt::format("{}", fmt::join(names, " "));
}

TEST(PathRules, FileNameParentAndStem) {
  struct Case {
    std::string_view path, name, parent, stem;  // "-" for none
  };
  // "/data/sub/" drops the empty trailing element, so its name is "sub"; "/data/.." has the parent
  // "/data" but no name; "ledger." keeps "ledger" because its last "." is at index 6, not 0.
  const Case cases[] = {
      {"/data/ledger.xml", "ledger.xml", "/data", "ledger"},
      {"/data/ledger.tar.xml", "ledger.tar.xml", "/data", "ledger.tar"},
      {"/data/ledger", "ledger", "/data", "ledger"},
      {"/data/.hidden", ".hidden", "/data", ".hidden"},
      {"/data/ledger.", "ledger.", "/data", "ledger"},
      {"/data/sub/", "sub", "/data", "sub"},
      {"/data/./ledger.xml", "ledger.xml", "/data", "ledger"},
      {"ledger.xml", "ledger.xml", "", "ledger"},
      {"/ledger.xml", "ledger.xml", "/", "ledger"},
      {"/data/..", "-", "/data", "-"},
      {"/", "-", "-", "-"},
      {"", "-", "-", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto name = path_file_name(c.path);
    auto parent = path_parent(c.path);
    EXPECT_EQ(name.value_or("-"), c.name);
    // A bare file name joins no component into its parent, so the parent prints as "".
    EXPECT_EQ(parent ? parent->string() : "-", c.parent);
    EXPECT_EQ(name ? file_stem(*name) : "-", c.stem);
  }
  // path_file_name never yields "..", so file_stem's own rule for it is checked directly.
  EXPECT_EQ(file_stem(".."), "..");
}

TEST(ListOutputs, NameRuleAndNumericOrder) {
  TestFolder folder;
  for (std::string_view name :
       {"ledger_10.xml", "ledger_1.xml", "ledger_2.xml", "ledger_x.xml", "ledger_.xml", "notes.xml",
        "ledger_+3.xml", "ledger_-3.xml", "ledger_+.xml", "ledger_3.XML", "ledger_ 3.xml",
        "ledger_4294967295.xml", "ledger_4294967296.xml", "ledger_0.xml", "LEDGER_1.xml",
        "ledger_1.xml.part", "ledger.xml", "ledger_1_2.xml", "ledgerx_1.xml"}) {
    // Only "ledger", "_", an optional "+", then digits, then ".xml" match. "4294967296" overflows
    // 32 bits, "LEDGER_1" and ".XML" fail the byte comparison, and "-3", " 3" and "1_2" are not
    // digits.
    folder.write(name, "");
  }
  // A folder with an output's name is listed too, since the entry's kind is never checked.
  std::filesystem::create_directory(folder.path() / "ledger_5.xml");
  // The order is numeric, so 10 follows 5 even though "ledger_10" sorts before "ledger_2" as text,
  // and "+3" counts as 3.
  EXPECT_EQ(joined(list_outputs(folder.path(), "ledger")),
            "ledger_0.xml ledger_1.xml ledger_2.xml ledger_+3.xml ledger_5.xml ledger_10.xml "
            "ledger_4294967295.xml");
}

TEST(ListOutputs, EqualNumbersKeepTheListingOrder) {
  TestFolder folder;
  folder.write("ledger_2.xml", "");
  folder.write("ledger_02.xml", "");
  folder.write("ledger_002.xml", "");
  // The listing's own order is what a stable sort must keep.
  std::vector<std::string> listed;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    listed.push_back(e.path().filename().string());
  }
  // All three names carry the number 2, so the stable sort must return the directory's own order,
  // whatever it is.
  EXPECT_EQ(list_outputs(folder.path(), "ledger"), listed);
  // No number exceeds the part count 2, so nothing is stale.
  EXPECT_EQ(collect_stale_outputs(listed, "ledger", 2), std::vector<std::string>{});
}

TEST(ListOutputs, FoldersThatCannotBeListedGiveNothing) {
  TestFolder folder;
  folder.write("ledger_1.xml", "");
  // A missing folder, a regular file and the empty path each fail when the iterator is built, and
  // each gives the empty list.
  EXPECT_TRUE(list_outputs(folder.path() / "missing", "ledger").empty());
  EXPECT_TRUE(list_outputs(folder.path() / "ledger_1.xml", "ledger").empty());
  EXPECT_TRUE(list_outputs("", "ledger").empty());
}

TEST(StaleOutputs, NumbersAbovePartCount) {
  const std::vector<std::string> existing = {"ledger_0.xml", "ledger_1.xml",  "ledger_3.xml",
                                             "ledger_4.xml", "ledger_05.xml", "other_9.xml"};
  struct Case {
    std::uint32_t parts;
    std::string_view want;
  };
  // With 3 parts, ledger_4 and ledger_05 (4 and 5 exceed 3) are stale while ledger_3 stays. With 0
  // parts, only ledger_0 stays. other_9 never matches the stem.
  const Case cases[] = {
      {0, "ledger_1.xml ledger_3.xml ledger_4.xml ledger_05.xml"},
      {3, "ledger_4.xml ledger_05.xml"},
      {5, ""},
      {UINT32_MAX, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    EXPECT_EQ(joined(collect_stale_outputs(existing, "ledger", c.parts)), c.want);
  }
  // The largest 32-bit number still parses, and it exceeds 7.
  EXPECT_EQ(stale_output_filter("ledger_4294967295.xml", "ledger", 7), "ledger_4294967295.xml");
  EXPECT_EQ(stale_output_filter("ledger_9.XML", "ledger", 7), std::nullopt);
}

TEST(CheckOutputs, AnswersNamesBesideTheInput) {
  TestFolder folder;
  // "x_1.xml" is found through the input "x.d": the stem stops at the last ".", and the input need
  // not exist.
  for (std::string_view name : {"ledger_2.xml", "ledger_1.xml", "a\"b_1.xml", "x_1.xml"}) {
    folder.write(name, "");
  }
  folder.write("ledger.xml", "");
  const std::string dir = folder.path().string();
  struct Case {
    std::string name, path, want;
  };
  // "stem not UTF-8" fails check_utf8, so nothing is listed. "bare file name" has the empty path
  // as its folder, which cannot be listed.
  const Case cases[] = {
      {"existing input", dir + "/ledger.xml", R"(["ledger_1.xml","ledger_2.xml"])"},
      {"missing input listed alike", dir + "/ledger", R"(["ledger_1.xml","ledger_2.xml"])"},
      {"folder as input", dir + "/x.d", R"(["x_1.xml"])"},
      {"names escaped", dir + "/a\"b.xml", R"(["a\"b_1.xml"])"},
      {"nothing beside", dir + "/none.xml", "[]"},
      {"missing folder", dir + "/missing/ledger.xml", "[]"},
      {"root", "/", "[]"},
      {"ends in ..", dir + "/..", "[]"},
      {"bare file name", "ledger.xml", "[]"},
      {"empty", "", "[]"},
      {"stem not UTF-8", dir + "/\xff.xml", "[]"},
      // The system would read the folder only up to the NUL, which is dir itself.
      {"NUL in the folder", dir + std::string("\0x/ledger.xml", 13), "[]"},
  };
  shell::StandinApp app;
  // JobControl is managed before any call, as start-up does.
  ASSERT_TRUE(app.state().manage(JobControl{}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::ordered_json args = {{"filePath", c.path}};
    shell::Answer answer = app.call(invoke_handler, "check_outputs", args);
    // Every case resolves, because a path that names no listable folder answers [] rather than a
    // rejection.
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, c.want);
  }
}

}  // namespace
}  // namespace app
