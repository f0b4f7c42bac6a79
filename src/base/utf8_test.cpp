/*
 * Tests the strict UTF-8 scanner, its lossy repair and the White_Space check. Table cases fix the
 * status and valid length for each kind of well-formed and malformed sequence. The same cases are
 * rerun behind an ASCII prefix so they pass through the block path. Two random sweeps compare
 * scan_utf8 with a byte-by-byte reference that decodes code points. Results are compared as
 * rendered text, so one failure message shows both status and position.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace base {
namespace {

// Renders a scan as status@valid_len, so the tables can state a whole expected result as one
// string; for example a surrogate after two ASCII bytes gives "invalid@2".
std::string render(Utf8Scan scan) {
  const char* status = scan.status == Utf8Status::kValid             ? "valid"
                       : scan.status == Utf8Status::kIncompleteAtEnd ? "incomplete"
                                                                     : "invalid";
  return std::string(status) + "@" + std::to_string(scan.valid_len);
}

TEST(ScanUtf8, AcceptsWellFormedTextAndRejectsEveryKindOfMalformedSequence) {
  struct Case {
    std::string_view name, input, want;
  };
  const std::string ascii40(40, 'a');
  const Case cases[] = {
      {"empty", "", "valid@0"},
      {"ascii", "<a>text</a>", "valid@11"},
      {"two three four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "valid@9"},
      {"lowest and highest scalars", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "valid@9"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "valid@6"},
      {"lone continuation", "a\x80", "invalid@1"},
      {"overlong two bytes", "\xC0\xAF", "invalid@0"},
      {"overlong C1", "\xC1\xBF", "invalid@0"},
      {"overlong three bytes", "\xE0\x9F\xBF", "invalid@0"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", "invalid@0"},
      {"surrogate", "ab\xED\xA0\x80", "invalid@2"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid@0"},
      {"F5 lead", "\xF5\x80\x80\x80", "invalid@0"},
      {"FF byte", "\xFF", "invalid@0"},
      {"lead then ascii",
       "\xE4\xB8"
       "a",
       "invalid@0"},
      {"cut two-byte", "ab\xC3", "incomplete@2"},
      {"cut three-byte after two", "\xE4\xB8", "incomplete@0"},
      {"cut four-byte after three", "x\xF0\x9F\x98", "incomplete@1"},
      // A cut sequence counts as incomplete only if its present bytes are well-formed.
      {"cut overlong", "\xE0\x80", "invalid@0"},
      {"cut surrogate", "\xED\xA0", "invalid@0"},
      {"cut bad continuation",
       "\xF0\x9F"
       "a",
       "invalid@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(scan_utf8(c.input)), c.want);
    // The same after enough ASCII to go through both widths of the fast path.
    const Utf8Scan shifted = scan_utf8(ascii40 + std::string(c.input));
    Utf8Scan want = scan_utf8(c.input);
    want.valid_len += ascii40.size();
    EXPECT_EQ(render(shifted), render(want));
  }
}

// Obviously correct reference: decode each sequence to its code point and check the rules.
Utf8Scan reference_scan(const std::string& s) {
  // Classifies the lead only by its high bits, so C0, C1 and F5 to F7 pass here and are refused
  // later by the code-point rules. Bytes F8 and above and lone continuation bytes fail at once.
  // The scan stops at the first bad sequence with the index of its lead.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
      len = 1, cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07;
    } else {
      return {Utf8Status::kInvalid, i};
    }
    std::size_t k = 1;
    // Reads continuation bytes only while input lasts; a non-continuation byte makes the sequence
    // invalid at its lead even if the text would also be cut off further on.
    for (; k < len && i + k < s.size(); ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return {Utf8Status::kInvalid, i};
      cp = cp << 6 | (b & 0x3F);
    }
    if (k < len) {
      // Cut off: well-formed so far when some completion gives a valid scalar value.
      const std::size_t missing = len - k;
      // The missing bytes could carry any six-bit values, so low and high bound every completion.
      // For "\xE0\x80", cp is 0 with one byte missing, so low 0 and high 0x3F, below the minimum
      // 0x800: invalid. For "\xED\xA0", cp is 0x360, so low 0xD800 and high 0xD83F, all
      // surrogates: invalid too.
      const std::uint32_t low = cp << (6 * missing);
      const std::uint32_t high = low | ((1u << (6 * missing)) - 1);
      const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      // The surrogate test asks for the whole range to lie inside D800 to DFFF, because a range
      // that only overlaps it still has some valid completion.
      const bool possible = high >= min && low <= 0x10FFFF && !(low >= 0xD800 && high <= 0xDFFF);
      return {possible ? Utf8Status::kIncompleteAtEnd : Utf8Status::kInvalid, i};
    }
    // A complete sequence is invalid when its code point is overlong for its length, above
    // U+10FFFF or a surrogate.
    const std::uint32_t min = len == 1 ? 0 : len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return {Utf8Status::kInvalid, i};
    }
    i += len;
  }
  return {Utf8Status::kValid, s.size()};
}

TEST(ScanUtf8, AgreesWithASimpleReferenceOnRandomInput) {
  // Mostly ASCII with well-formed and broken sequences mixed in, at every alignment.
  const std::string pieces[] = {"a",
                                "<tag>",
                                "0123456789abcdef",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xF0\x9F\x98\x80",
                                "\xED\x9F\xBF",
                                "\xEF\xBF\xBF"};
  // Fixed seeds keep the run repeatable. Each string has up to 23 parts, one in eight of them a
  // random byte, so malformed bytes land at every offset relative to the 16-byte blocks.
  for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    std::string s;
    const int parts = static_cast<int>(rng() % 24);
    for (int p = 0; p < parts; ++p) {
      if (rng() % 8 == 0) {
        s += static_cast<char>(rng() % 256);
      } else {
        s += pieces[rng() % std::size(pieces)];
      }
    }
    SCOPED_TRACE(seed);
    // ASSERT stops at the first disagreement, and the trace names the seed that reproduces it.
    ASSERT_EQ(render(scan_utf8(s)), render(reference_scan(s)));
  }
  // Long CJK-heavy text, as the split's input mostly is, with at most one byte replaced:
  // 16-byte blocks end inside sequences and meet errors at every position.
  const std::string long_pieces[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "<a>",
                                     "\n  ",         "\xC3\xA9",     "\xF0\x9F\x98\x80",
                                     "\xE0\xA4\x85", "\xED\x95\x9C"};
  for (std::uint32_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    std::string s;
    const int parts = static_cast<int>(rng() % 120);
    for (int p = 0; p < parts; ++p) {
      // Seven in eight parts come from the first four pieces (the CJK and short ASCII ones) and
      // the rest from the other four, with up to 119 parts per string.
      s += long_pieces[rng() % 32 < 28 ? rng() % 4 : 4 + rng() % 4];
    }
    // Half the strings get one byte overwritten with any value, which can turn a valid sequence
    // into any kind of error or leave it valid.
    if (!s.empty() && rng() % 2 == 0) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    // A quarter are cut to a strictly shorter length, possibly empty, so the last sequence may be
    // cut off and must be judged incomplete or invalid.
    if (!s.empty() && rng() % 4 == 0) s.resize(rng() % s.size());
    SCOPED_TRACE(seed);
    ASSERT_EQ(render(scan_utf8(s)), render(reference_scan(s)));
  }
}

TEST(ToUtf8Lossy, ReplacesEachMaximalIllFormedPartWithOneReplacementCharacter) {
  struct Case {
    std::string_view name, input, want;
  };
  // The counts follow the maximal-part rule. In the surrogate, ED accepts only 80 to 9F as its
  // second byte, so ED, A0 and 80 each become one U+FFFD, while a cut but well-formed start before
  // ASCII becomes a single one.
  const Case cases[] = {
      {"valid", "GBK", "GBK"},
      {"lone byte",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"cut sequence then ascii",
       "\xE4\xB8"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"cut sequence at end", "a\xF0\x9F\x98", "a\xEF\xBF\xBD"},
      {"surrogate is three parts", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"two lone continuations", "\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8_lossy(c.input), c.want);
  }
}

struct RepairCase {
  std::string_view name, input, repaired;  // repaired == input exactly when valid
};

TEST(Utf8, RepairsByMaximalSubparts) {
  // Overlong and out-of-range inputs give one U+FFFD per byte, since either the lead cannot start
  // a sequence or its second byte lies outside the lead's range, and each later byte is then a
  // lone continuation.
  const RepairCase cases[] = {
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
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8_lossy(c.input), c.repaired);
    // Ties validation to repair: the input is valid exactly when repair leaves it byte for byte
    // the same.
    EXPECT_EQ(check_utf8(c.input) == Utf8Status::kValid, c.input == c.repaired);
  }
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyOverValidText) {
  // Each character is decoded before the property check, so a cut-off or invalid sequence makes
  // the result false even when everything else is blank.
  EXPECT_TRUE(is_white_space_text(""));
  EXPECT_TRUE(is_white_space_text(" \t\r\n\v\f"));
  EXPECT_TRUE(is_white_space_text("\u3000\u3000\n"));  // ideographic space
  EXPECT_TRUE(is_white_space_text("\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F"));
  EXPECT_FALSE(is_white_space_text(" x "));
  EXPECT_FALSE(is_white_space_text("\u200B"));     // zero width space has no White_Space property
  EXPECT_FALSE(is_white_space_text("\uFEFF"));     // byte-order mark
  EXPECT_FALSE(is_white_space_text(" \xE3\x80"));  // cut-off U+3000
}

}  // namespace
}  // namespace base
