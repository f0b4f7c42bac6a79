/*
 * Checks to_json_string's escaping case by case, and that to_json_text keeps object members in
 * insertion order with no whitespace.
 */
#include "shell/json_text.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(JsonText, StringEscaping) {
  struct Case {
    std::string_view name, input, want;
  };
  // The control-character input gets an explicit length of 3 because a string_view built from the
  // literal alone would stop at its embedded NUL.
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls lower-case hex", std::string_view("\x01\x1f\x00", 3),
       R"("\u0001\u001f\u0000")"},
      {"solidus unescaped", "a/b", R"("a/b")"},
      {"delete unescaped", "\x7f", "\"\x7f\""},
      {"non-ASCII unchanged", "请稍后……", "\"请稍后……\""},
      {"invalid UTF-8 replaced",
       "a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT_EQ, so the trace names which case failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json_string(c.input), c.want);
  }
}

TEST(JsonText, CompactOrderedObjects) {
  nlohmann::ordered_json value;
  value["status"] = "completed";
  // The path's single backslashes must come out doubled, while the empty array and null keep their
  // short forms "[]" and "null".
  value["outputs"] = nlohmann::ordered_json::array({"C:\\data\\a_1.xml"});
  value["stale"] = nlohmann::ordered_json::array();
  value["n"] = nullptr;
  EXPECT_EQ(to_json_text(value),
            R"({"status":"completed","outputs":["C:\\data\\a_1.xml"],"stale":[],"n":null})");
}

}  // namespace
}  // namespace shell
