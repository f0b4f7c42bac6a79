/*
 * Tests reading the "filePath" argument and turning page text into a path. Each case builds an
 * invocation around a parsed JSON payload or a byte payload. It then compares either the returned
 * value or the full rejection text. The fixed prefix is rebuilt from the command, so the table
 * states only the reason.
 */
#include "main/command_args.h"

#include <gtest/gtest.h>

namespace app {
namespace {

shell::Invocation invocation_with(std::string command, shell::Payload payload) {
  // The responder ignores its answer; these tests look only at the returned value.
  return {std::move(command), std::move(payload), {}, shell::Responder([](shell::Answer) {})};
}

TEST(ReadFilePath, ValuesAndRejections) {
  struct Case {
    std::string_view name, command, args;
    bool rejected;
    std::string_view want;  // the value, or the reason after the rejection's fixed prefix
  };
  // Null arguments and an array count as a missing key, while a present key of the wrong type
  // names its kind; the differently cased key "filepath" is not found.
  const Case cases[] = {
      {"string unchanged", "check_outputs", R"({"filePath":" /a b/c.xml "})", false,
       " /a b/c.xml "},
      {"empty string passed on", "check_outputs", R"({"filePath":""})", false, ""},
      {"other keys ignored", "splitter_file", R"({"x":1,"filePath":"p"})", false, "p"},
      {"missing key", "splitter_file", R"({"filepath":"p"})", true,
       "command splitter_file missing required key filePath"},
      {"not an object", "check_outputs", R"(["p"])", true,
       "command check_outputs missing required key filePath"},
      {"null arguments", "check_outputs", "null", true,
       "command check_outputs missing required key filePath"},
      {"integer", "check_outputs", R"({"filePath":5})", true,
       "invalid type: integer `5`, expected a string"},
      {"negative integer", "check_outputs", R"({"filePath":-5})", true,
       "invalid type: integer `-5`, expected a string"},
      {"float", "check_outputs", R"({"filePath":1.5})", true,
       "invalid type: floating point `1.5`, expected a string"},
      {"boolean", "check_outputs", R"({"filePath":true})", true,
       "invalid type: boolean `true`, expected a string"},
      {"null", "check_outputs", R"({"filePath":null})", true,
       "invalid type: null, expected a string"},
      {"sequence", "check_outputs", R"({"filePath":["a"]})", true,
       "invalid type: sequence, expected a string"},
      {"map", "check_outputs", R"({"filePath":{}})", true, "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto invocation =
        invocation_with(std::string(c.command), nlohmann::ordered_json::parse(c.args));
    auto got = read_file_path(invocation);
    // ASSERT keeps a rejected case from reading a value, and an accepted case from reading an
    // error.
    ASSERT_EQ(!got, c.rejected);
    if (c.rejected) {
      EXPECT_EQ(got.error(), "invalid args `filePath` for command `" + std::string(c.command) +
                                 "`: " + std::string(c.want));
    } else {
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(PathFromPageText, NulNamesNoPathAndEveryOtherTextIsKept) {
  using namespace std::string_view_literals;
  // The refusal text is repeated literally, so any change to it in command_args.cpp must be made
  // here too.
  constexpr std::string_view kRefused = "路径中含有空字符（U+0000），不指向任何文件";
  struct Case {
    std::string_view name, text;
    bool refused;
  };
  // The sv literals keep their embedded NULs, which a plain literal converted to string_view would
  // cut at the first one.
  const Case cases[] = {
      {"absolute", "/d/a.xml", false},
      {"bare file name", "a.xml", false},
      {"empty", "", false},
      {"blanks and non-ASCII", " /数据/总 账.xml ", false},
      {"backslashes and a drive", "C:\\data\\a.xml", false},
      {"trailing separator", "/d/", false},
      {"NUL after the name", "/d/a.xml\0.zzz"sv, true},
      {"NUL in the folder", "/d\0x/a.xml"sv, true},
      {"NUL at the end", "/d/a.xml\0"sv, true},
      {"NUL alone", "\0"sv, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = path_from_page_text(c.text);
    ASSERT_EQ(!got, c.refused);
    if (c.refused) {
      EXPECT_EQ(got.error(), kRefused);
    } else {
      // Accepted texts come back byte for byte, blanks, backslashes, drive letter and trailing
      // separator included.
      EXPECT_EQ(got->native(), c.text);
    }
  }
}

TEST(ReadFilePath, BytesPayloadIsRejected) {
  // A byte vector is the non-JSON payload; it is refused before any key is looked up.
  auto invocation = invocation_with("splitter_file", std::vector<std::uint8_t>{1, 2});
  auto got = read_file_path(invocation);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `filePath` for command `splitter_file`: command splitter_file "
            "expected a value for key filePath but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace app
