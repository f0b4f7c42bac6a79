/*
 * Table tests for parse_version and is_newer. render prints a parsed version as a.b.c, or
 * "nothing" when parsing fails, so one string comparison covers both outcomes.
 */
#include "main/version.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace app {
namespace {

std::string render(const std::optional<Version>& v) {
  if (!v) return "nothing";
  return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]);
}

TEST(ParseVersion, ReadsTheThreeNumbersOrRefuses) {
  struct Case {
    std::string_view name, input, want;
  };
  const Case cases[] = {
      {"plain", "0.1.2", "0.1.2"},
      {"leading v", "v0.1.2", "0.1.2"},
      {"leading V", "V0.1.2", "0.1.2"},
      {"mixed letters", "vVvV0.1.2", "0.1.2"},
      {"blanks around", "  0.1.2\t\n", "0.1.2"},
      {"ideographic spaces", "\u30000.1.2\u3000", "0.1.2"},
      {"other white space",
       "\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u00850.1.2\u0085\u00a0", "0.1.2"},
      {"blanks inside pieces", "0 . 1 . 2", "0.1.2"},
      {"blank after v", "v 0.1.2", "0.1.2"},
      {"v behind a blank", " v0.1.2 ", "0.1.2"},
      {"only letters", "vVv", "nothing"},
      {"empty", "", "nothing"},
      {"blanks only", " \t\u3000 ", "nothing"},
      {"no full stop", "1", "nothing"},
      {"one full stop", "1.2", "nothing"},
      {"empty third piece", "1.2.", "nothing"},
      {"empty first piece", ".1.2", "nothing"},
      {"four pieces", "1.2.3.4", "1.2.3"},
      {"third stop at the end", "1.2.3.", "1.2.3"},
      {"letters after third stop", "1.2.3.x", "1.2.3"},
      {"invalid bytes after third stop", "1.2.3.\xff\xfe", "1.2.3"},
      {"pre-release", "1.2.3-beta", "nothing"},
      {"inner blank", "1.2.3 rc", "nothing"},
      {"letter piece", "1.2.x", "nothing"},
      {"plus signs", "+1.+2.+3", "1.2.3"},
      {"minus", "-1.2.3", "nothing"},
      {"lone plus", "+.1.2", "nothing"},
      {"lone minus", "1.-.2", "nothing"},
      {"two plus signs", "1.2.++3", "nothing"},
      {"blank after plus", "1.2.+ 3", "nothing"},
      {"leading zeros", "01.002.0003", "1.2.3"},
      {"largest component", "18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"one above the largest", "18446744073709551616.0.0", "nothing"},
      {"far above the largest", "0.0.99999999999999999999", "nothing"},
      {"many leading zeros", "0.0.0000000000000000000000000000007", "0.0.7"},
      {"full-width digits", "\uff10.\uff11.\uff12", "nothing"},
      {"v not only at the start", "0.v1.2", "nothing"},
      {"invalid byte at the end", "0.1.2\xc2", "nothing"},
      {"non-white-space code point at the end", "0.1.2\u00a1", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(parse_version(c.input)), c.want);
  }
}

// Versions are parsed first, so "00.01.02" equals the built-in 0.1.2 and is not newer, while
// "0.1.10" is newer because 10 > 2 as numbers, not as text.
TEST(IsNewer, ComparesMajorThenMinorThenPatchByValue) {
  struct Case {
    std::string_view remote;
    bool want;
  };
  const Case cases[] = {
      {"0.1.3", true},  {"0.2.0", true},  {"1.0.0", true},   {"0.1.10", true},
      {"0.1.2", false}, {"0.1.1", false}, {"0.0.99", false}, {"00.01.02", false},
  };
  const Version built_in{0, 1, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    const auto remote = parse_version(c.remote);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(is_newer(*remote, built_in), c.want);
  }
}

}  // namespace
}  // namespace app
