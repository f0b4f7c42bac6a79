/*
 * Checks the UTF-8 helpers against fixed inputs. Each case gives an input and its repaired form,
 * and validity is read from whether repair changed it. The second test covers ASCII and higher
 * White_Space characters, two characters without the property, and a cut-off sequence.
 */
#include "splitter/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace splitter {
namespace {

struct Case {
  std::string_view name, input, repaired;  // repaired == input exactly when valid
};

TEST(Utf8, ValidatesAndRepairsByMaximalSubparts) {
  // In "\xE0\x80\xAF", E0 needs a second byte of at least A0, so E0 alone is one maximal subpart;
  // 80 and AF are then lone continuations, which gives three U+FFFD.
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii past the 8-byte path", "abcdefghijklmnopq", "abcdefghijklmnopq"},
      {"two to four bytes", "\xC3\xA9\xE4\xBC\x9A\xF0\x9F\x98\x80",
       "\xC3\xA9\xE4\xBC\x9A\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated three-byte", "\xE4\xBCz", "\xEF\xBF\xBDz"},
      {"truncated at the end", "abcdefgh\xE4\xBC", "abcdefgh\xEF\xBF\xBD"},
      {"overlong two-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"FF byte", "12345678\xFF", "12345678\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_valid_utf8(c.input), c.repaired);
    // Repair copies valid sequences unchanged, so the output equals the input exactly when nothing
    // was invalid.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.repaired);
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyOverValidText) {
  EXPECT_TRUE(is_white_space(""));
  EXPECT_TRUE(is_white_space(" \t\r\n\v\f"));
  EXPECT_TRUE(is_white_space("\u3000\u3000\n"));  // ideographic space
  EXPECT_TRUE(is_white_space("\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F"));
  EXPECT_FALSE(is_white_space(" x "));
  EXPECT_FALSE(is_white_space("\u200B"));     // zero width space has no White_Space property
  EXPECT_FALSE(is_white_space("\uFEFF"));     // byte-order mark
  // E3 80 runs out of text before its third byte, so decoding returns invalid and the leading
  // blank does not help.
  EXPECT_FALSE(is_white_space(" \xE3\x80"));  // cut-off U+3000
}

}  // namespace
}  // namespace splitter
