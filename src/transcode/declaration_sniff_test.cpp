/*
 * Runs sniff_declared_encoding and declares_non_utf8 over one table of inputs, checking the label
 * (or "none") and the non-UTF-8 answer for each, with the case name traced so that a failure names
 * its input.
 */
#include "transcode/declaration_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace transcode {
namespace {

TEST(SniffDeclaredEncoding, FindsTheFirstCompleteLabelInTheFirst512Bytes) {
  struct Case {
    std::string name, input, want;  // want "none" for no label
    bool non_utf8;
  };
  // 500 blanks push "encoding" in "<?xml encoding=..." to byte 506, so the word ends past the
  // 512-byte window.
  const std::string pad(500, ' ');
  // The window cases count bytes: 499 blanks put the closing quote at index 511, the window's
  // last; 500 put it at 512; 502 put the opening quote at 511, where it cannot be closed.
  const Case cases[] = {
      {"GBK in quotation marks", "<?xml version=\"1.0\" encoding=\"GBK\"?>", "GBK", true},
      {"capitals, blanks, apostrophes", "<?xml version='1.0' ENCODING = 'utf-8'?>", "utf-8", false},
      {"UTF-8 in capitals", "<?xml encoding=\"UTF-8\"?>", "UTF-8", false},
      {"utf8 is another label", "<?xml encoding=\"utf8\"?>", "utf8", true},
      {"blanks inside the quotes kept", "<?xml encoding=\" utf-8 \"?>", " utf-8 ", true},
      {"no encoding", "<?xml version=\"1.0\"?><a/>", "none", false},
      {"shorter than 9 bytes", "encoding", "none", false},
      {"nine bytes cannot hold a label", "encoding=", "none", false},
      {"smallest match", "encoding='x'", "x", true},
      {"all five blanks", "encoding\t\n\f\r =\t\n\f\r \"gb2312\"", "gb2312", true},
      {"vertical tab is not a blank", "encoding\v=\"gbk\"", "none", false},
      {"empty label skipped", "encoding=\"\" encoding=\"big5\"", "big5", true},
      {"apostrophe runs over quotation marks", "encoding='a\"b c' x", "a\"b c", true},
      {"unclosed quotation mark", "encoding=\"gbk", "none", false},
      {"unquoted label", "encoding=gbk ", "none", false},
      {"first match wins, even in a comment",
       "<!-- encoding='big5' --><?xml version=\"1.0\" encoding=\"GBK\"?>", "big5", true},
      {"label past the window", pad + "<?xml encoding=\"GBK\"?>", "none", false},
      {"closing quote as the window's last byte", std::string(499, ' ') + "encoding=\"ab\"", "ab",
       true},
      {"closing quote just past the window", std::string(500, ' ') + "encoding=\"ab\"", "none",
       false},
      {"quote at the window's last byte", std::string(502, ' ') + "encoding=\"GBK\"", "none",
       false},
      {"invalid bytes replaced",
       "encoding=\"g\xFF"
       "b\"",
       "g\xEF\xBF\xBD"
       "b",
       true},
      {"UTF-16 never matches", std::string("e\0n\0c\0o\0d\0i\0n\0g\0=\0'\0x\0'\0", 24), "none",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto label = sniff_declared_encoding(c.input);
    EXPECT_EQ(label.value_or("none"), c.want);
    // Labels such as "utf8" and " utf-8 " count as non-UTF-8 because only the exact five-byte
    // "utf-8" is compared, ignoring case.
    EXPECT_EQ(declares_non_utf8(c.input), c.non_utf8);
  }
}

}  // namespace
}  // namespace transcode
