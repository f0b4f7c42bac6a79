/*
 * Checks label lookup and encoding names. Each label in the table must look up to the name of its
 * encoding, or to "none" when the lookup finds nothing. The cases cover whitespace trimming, case
 * folding and labels that only look similar. Every encoding's own name must also look up to that
 * same encoding.
 */
#include "transcode/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace transcode {
namespace {

std::string lookup(std::string_view label) {
  const auto encoding = lookup_label(label);
  // "none" stands for an empty result, so found and missing labels compare as one kind of string.
  return encoding ? std::string(encoding_name(*encoding)) : "none";
}

TEST(LookupLabel, FollowsTheStandardsTableAndLookup) {
  struct Case {
    std::string_view label, want;
  };
  const Case cases[] = {
      {"GBK", "GBK"},
      {"gb2312", "GBK"},
      {"x-gbk", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"utf-16", "UTF-16LE"},
      {"unicode", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"windows-31j", "Shift_JIS"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"x-user-defined", "x-user-defined"},
      // The replacement encoding has labels of its own.
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      // Surrounding ASCII whitespace is ignored, ASCII case folded.
      {" \t\n\f\rGbK \r\n", "GBK"},
      {"\vgbk", "none"},
      {"gbk\xC2\xA0", "none"},
      {"g bk", "none"},
      {"", "none"},
      {"   ", "none"},
      {"utf-7", "none"},
      {"ucs-4", "none"},
      {"gbk-but-much-longer-than-any-label-of-the-standard", "none"},
  };
  for (const Case& c : cases) {
    // Shows the label, which may hold control characters, when its case fails.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(lookup(c.label), c.want);
  }
}

TEST(LookupLabel, TheNameOfEveryEncodingIsOneOfItsLabels) {
  // Covers every encoding by index, which relies on the enum running on from 0 without gaps up to
  // kEncodingCount.
  for (int i = 0; i < kEncodingCount; ++i) {
    const auto encoding = static_cast<Encoding>(i);
    const std::string name(encoding_name(encoding));
    SCOPED_TRACE(name);
    // Compares the optional to the encoding directly, so an empty result also fails.
    EXPECT_EQ(lookup_label(name), encoding);
  }
}

}  // namespace
}  // namespace transcode
