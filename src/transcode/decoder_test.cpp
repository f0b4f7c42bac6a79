/*
 * Checks the streaming decoders against tables of byte inputs and the code points they must give,
 * written by the code_points helper, with "error" standing for a malformed result. decode_in_steps
 * feeds one decoder piece by piece and passes last only with the final piece. It therefore checks
 * both whole input (decode picks a step longer than the input) and every split of the input. The
 * cases cover the Chinese, single-byte, Japanese, Korean, UTF-16 and replacement encodings, mark
 * sniffing, plain ASCII, empty spans, and the same text for every split.
 */
#include "transcode/decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "transcode/test_support.h"

namespace transcode {
namespace {

using testing::code_points;
using namespace std::string_view_literals;

// Decodes `input` fed in pieces of `step` bytes; the code points, or "error".
std::string decode_in_steps(Decoder decoder, std::string_view input, std::size_t step) {
  std::string text;
  std::vector<char> out;
  std::size_t pos = 0;
  // A do-while runs at least once, so an empty input still makes one call with last set; the
  // "empty" and "replacement on empty" cases need that call to reach the decoder's end-of-input
  // check.
  do {
    const std::string_view piece = input.substr(pos, step);
    pos += piece.size();
    // Each piece gets exactly the room that decode requires; for example, a 2-byte piece gets 3 *
    // 2 + 16 = 22 bytes.
    out.assign(Decoder::max_output(piece.size()), '\0');
    // last is true only for the piece that reaches the end; a 5-byte input with step 2 gives
    // pieces of 2, 2 and 1 bytes, and only the third call passes true.
    const DecodeResult r = decoder.decode(piece, out, pos >= input.size());
    // Returns at the first malformed result, since the decoder must not be used after one.
    if (r.malformed) return "error";
    // Only the written front is kept; bytes the decoder holds back come out in a later call's
    // output.
    text.append(out.data(), r.written);
  } while (pos < input.size());
  return code_points(text);
}

std::string decode(Encoding encoding, std::string_view input) {
  auto decoder = Decoder::for_encoding(encoding);
  // A failed setup becomes text, so the comparison fails and shows the library's message instead
  // of the test dereferencing an empty result.
  if (!decoder) return "setup failed: " + decoder.error();
  // A step one longer than the input makes the whole input a single call with last set, also for
  // empty input, where the step is 1 and the piece is empty.
  return decode_in_steps(std::move(*decoder), input, input.size() + 1);
}

struct Case {
  std::string_view name;
  Encoding encoding;
  std::string_view input, want;
};

// Each case runs on a fresh decoder, so no state is shared between cases.
void expect_decodes(std::span<const Case> cases) {
  for (const Case& c : cases) {
    // Names the failing case in the test output, since all cases share one EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.encoding, c.input), c.want);
  }
}

// Expected code points are those of the Encoding Standard's indexes and decoder steps.
TEST(Decoder, ChineseEncodingsFollowTheStandard) {
  using E = Encoding;
  const Case cases[] = {
      {"GBK text", E::kGbk, "\xD6\xD0\xCE\xC4", "U+4E2D U+6587"},
      {"GBK euro sign byte", E::kGbk, "1\x80", "U+0031 U+20AC"},
      {"gb18030 euro sign byte", E::kGb18030, "\x80", "U+20AC"},
      {"euro sign two-byte code", E::kGbk, "\xA2\xE3", "U+20AC"},
      {"ideographic space at A3A0", E::kGbk, "\xA3\xA0", "U+3000"},
      {"GB18030-2022 two-byte A6D9", E::kGb18030, "\xA6\xD9", "U+FE10"},
      {"GB18030-2022 two-byte A6DA", E::kGbk, "\xA6\xDA", "U+FE12"},
      {"GB18030-2022 two-byte FE59", E::kGbk, "\xFE\x59", "U+9FB4"},
      {"GB18030-2022 two-byte FEA0", E::kGb18030, "\xFE\xA0", "U+9FBB"},
      {"four-byte code of U+FE10", E::kGb18030, "\x84\x31\x82\x36", "U+FE10"},
      {"four-byte code of U+9FB4", E::kGb18030, "\x82\x35\x90\x37", "U+9FB4"},
      {"user-defined area", E::kGbk, "\xAA\xA1", "U+E000"},
      {"A8BC is m with acute", E::kGb18030, "\xA8\xBC", "U+1E3F"},
      {"pointer 7457", E::kGb18030, "\x81\x35\xF4\x37", "U+E7C7"},
      {"first four-byte code", E::kGb18030, "\x81\x30\x81\x30", "U+0080"},
      {"last BMP four-byte code", E::kGb18030, "\x84\x31\xA4\x39", "U+FFFF"},
      {"beyond the BMP ranges", E::kGb18030, "\x84\x31\xA5\x30", "error"},
      {"first supplementary code", E::kGb18030, "\x90\x30\x81\x30", "U+10000"},
      {"last supplementary code", E::kGbk, "\xE3\x32\x9A\x35", "U+10FFFF"},
      {"past U+10FFFF", E::kGb18030, "\xE3\x32\x9A\x36", "error"},
      {"FF lead", E::kGbk, "\xFF\xA1", "error"},
      {"ASCII trail", E::kGbk, "\x81\x20", "error"},
      {"7F trail", E::kGbk, "\x81\x7F", "error"},
      {"cut two-byte at end", E::kGbk, "a\xD6", "error"},
      {"cut four-byte at end", E::kGb18030, "\x81\x30\x81", "error"},
      {"Big5 text", E::kBig5, "\xA4\xA4\xA4\xE5", "U+4E2D U+6587"},
      {"Big5 two code points", E::kBig5, "\x88\x62", "U+00CA U+0304"},
      {"Big5 control picture", E::kBig5, "\xA3\xC0", "U+2400"},
      {"Big5 HKSCS", E::kBig5, "\x87\x40", "U+43F0"},
      {"Big5 supplementary", E::kBig5, "\x87\x45", "U+27267"},
      {"Big5 80 byte", E::kBig5, "\x80", "error"},
      {"Big5 row 81 unmapped", E::kBig5, "\x81\x40", "error"},
      {"Big5 last code", E::kBig5, "\xFE\xFE", "U+79D4"},
  };
  expect_decodes(cases);
}

TEST(Decoder, SingleByteEncodingsFollowTheStandardsIndexes) {
  using E = Encoding;
  const Case cases[] = {
      {"windows-1252 euro", E::kWindows1252, "\x80", "U+20AC"},
      {"windows-1252 C1 holes", E::kWindows1252, "\x81\x8D\x8F\x90\x9D",
       "U+0081 U+008D U+008F U+0090 U+009D"},
      {"windows-1252 9F", E::kWindows1252, "\x9F\xFF", "U+0178 U+00FF"},
      {"windows-1252 controls stay", E::kWindows1252, "\x1A\x1C\x7F", "U+001A U+001C U+007F"},
      {"windows-1250", E::kWindows1250, "\x8A\xB9", "U+0160 U+0105"},
      {"windows-1251", E::kWindows1251, "\xC0\xFF", "U+0410 U+044F"},
      {"windows-1253 AA unmapped", E::kWindows1253, "\xAA", "error"},
      {"windows-1255 CA", E::kWindows1255, "\xCA", "U+05BA"},
      {"windows-874 DB unmapped", E::kWindows874, "\xDB", "error"},
      {"windows-874 FF unmapped", E::kWindows874, "\xFF", "error"},
      {"KOI8-U AE", E::kKoi8U, "\xAE\xBE", "U+045E U+040E"},
      {"ISO-8859-16", E::kIso8859_16, "\xA4\xAA\xFE", "U+20AC U+0218 U+021B"},
      {"ISO-8859-8 unmapped", E::kIso8859_8, "\xA1", "error"},
      {"IBM866", E::kIbm866, "\x80\xFF", "U+0410 U+00A0"},
      {"macintosh", E::kMacintosh, "\x80\xDB", "U+00C4 U+20AC"},
      {"x-user-defined", E::kXUserDefined, "a\x80\xFF", "U+0061 U+F780 U+F7FF"},
  };
  expect_decodes(cases);
}

TEST(Decoder, JapaneseAndKoreanEncodingsFollowTheStandard) {
  using E = Encoding;
  const Case cases[] = {
      {"Shift_JIS text", E::kShiftJis, "\x82\xA0\x8E\x9A", "U+3042 U+5B57"},
      {"Shift_JIS 80", E::kShiftJis, "\x80", "U+0080"},
      {"Shift_JIS ASCII controls", E::kShiftJis, "\x1A\x1C\x7F\x5C\x7E",
       "U+001A U+001C U+007F U+005C U+007E"},
      {"Shift_JIS katakana", E::kShiftJis, "\xB1", "U+FF71"},
      {"Shift_JIS A0", E::kShiftJis, "\xA0", "error"},
      {"EUC-JP text", E::kEucJp, "\xA4\xA2", "U+3042"},
      {"EUC-JP JIS X 0212", E::kEucJp, "\x8F\xA2\xC2", "U+00A1"},
      {"EUC-JP C1 byte", E::kEucJp, "\x80", "error"},
      {"EUC-JP 8E E0", E::kEucJp, "\x8E\xE0", "error"},
      {"EUC-JP IBM row F3", E::kEucJp, "\x8F\xF3\xA1", "error"},
      {"EUC-KR text", E::kEucKr, "\xB0\xA1", "U+AC00"},
      {"EUC-KR extended Hangul", E::kEucKr, "\x81\x41", "U+AC02"},
      {"EUC-KR user-defined row", E::kEucKr, "\xC9\xA1", "error"},
      {"EUC-KR 80", E::kEucKr, "\x80", "error"},
      {"ISO-2022-JP", E::kIso2022Jp, "a\x1B$B$\"\x1B(Bb", "U+0061 U+3042 U+0062"},
      {"ISO-2022-JP katakana", E::kIso2022Jp, "\x1B(I1\x1B(B", "U+FF71"},
      {"ISO-2022-JP line break in JIS X 0208", E::kIso2022Jp, "\x1B$B$\"\n\x1B(B", "error"},
      {"ISO-2022-JP line break after ASCII", E::kIso2022Jp, "\x1B$B$\"\x1B(B\n", "U+3042 U+000A"},
      {"ISO-2022-JP Roman", E::kIso2022Jp, "\x1B(J\\~\x1B(B", "U+00A5 U+203E"},
      {"ISO-2022-JP JIS X 0208-1978", E::kIso2022Jp, "\x1B$@$\"\x1B(B", "U+3042"},
      // The standard knows no other escape sequence, nor an escape cut off by the end.
      {"ISO-2022-JP ESC ( H", E::kIso2022Jp, "\x1B(Ha\x1B(B", "error"},
      {"ISO-2022-JP ESC & @", E::kIso2022Jp, "\x1B&@\x1B$B$\"\x1B(B", "error"},
      {"ISO-2022-JP ESC $ A", E::kIso2022Jp, "\x1B$A!!\x1B(B", "error"},
      {"ISO-2022-JP ESC $ ( D", E::kIso2022Jp, "\x1B$(D\x22\x2F\x1B(B", "error"},
      {"ISO-2022-JP ESC . A", E::kIso2022Jp, "\x1B.Aa", "error"},
      {"ISO-2022-JP ESC N", E::kIso2022Jp, "\x1BNa", "error"},
      {"ISO-2022-JP ESC ( at the end", E::kIso2022Jp, "a\x1B(", "error"},
      {"ISO-2022-JP ESC at the end", E::kIso2022Jp, "a\x1B", "error"},
  };
  expect_decodes(cases);
  // An escape sequence is judged whole also when the chunks cut through it.
  for (std::size_t step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(decode_in_steps(*Decoder::for_encoding(E::kIso2022Jp), "a\x1B(Hb", step), "error");
  }
}

TEST(Decoder, Utf16AndReplacementFollowTheStandard) {
  using E = Encoding;
  const Case cases[] = {
      {"UTF-16LE", E::kUtf16Le, "A\0\x2D\x4E"sv, "U+0041 U+4E2D"},
      {"UTF-16BE", E::kUtf16Be, "\0A\x4E\x2D"sv, "U+0041 U+4E2D"},
      {"surrogate pair", E::kUtf16Le, "\x3D\xD8\x00\xDE"sv, "U+1F600"},
      {"unpaired lead", E::kUtf16Le,
       "\x3D\xD8"
       "A\0"sv,
       "error"},
      {"lead at the end", E::kUtf16Be, "\xD8\x3D", "error"},
      {"lone trail", E::kUtf16Le, "\x00\xDE"sv, "error"},
      {"odd trailing byte", E::kUtf16Le, "A\0B"sv, "error"},
      {"own mark dropped", E::kUtf16Le,
       "\xFF\xFE"
       "A\0"sv,
       "U+0041"},
      {"other mark kept", E::kUtf16Le,
       "\xFE\xFF"
       "A\0"sv,
       "U+FFFE U+0041"},
      {"only the first mark", E::kUtf16Be, "\xFE\xFF\xFE\xFF", "U+FEFF"},
      {"UTF-8 own mark dropped", E::kUtf8,
       "\xEF\xBB\xBF"
       "a",
       "U+0061"},
      {"UTF-8 does not sniff UTF-16", E::kUtf8,
       "\xFF\xFE"
       "a\0"sv,
       "error"},
      {"replacement on empty", E::kReplacement, "", ""},
      {"replacement on anything", E::kReplacement, "a", "error"},
  };
  expect_decodes(cases);
}

TEST(Decoder, Utf8WithBomSniffingSwitchesOnTheFirstMark) {
  struct SniffCase {
    std::string_view name, input, want;
  };
  const SniffCase cases[] = {
      {"no mark", "ab", "U+0061 U+0062"},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "a",
       "U+0061"},
      {"second mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF", "U+FEFF"},
      {"UTF-16LE mark",
       "\xFF\xFE"
       "a\0"sv,
       "U+0061"},
      {"UTF-16BE mark", "\xFE\xFF\0a"sv, "U+0061"},
      {"UTF-16 mark alone", "\xFF\xFE", ""},
      {"UTF-16 mark and odd byte", "\xFE\xFF\0"sv, "error"},
      {"cut UTF-8 mark", "\xEF\xBB", "error"},
      {"mark prefix then text",
       "\xEF\xBB"
       "a",
       "error"},
      {"FF alone", "\xFF", "error"},
      {"empty", "", ""},
      {"multi-byte start", "\xE4\xB8\xAD", "U+4E2D"},
  };
  for (const SniffCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Steps run up to one past the input's size, so each mark is cut at every position and the
    // last step decodes the input in one call; the 4-byte "UTF-8 mark" case runs steps 1 to 5.
    for (std::size_t step = 1; step <= c.input.size() + 1; ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(decode_in_steps(Decoder::utf8_with_bom_sniffing(), c.input, step), c.want);
    }
  }
}

TEST(Decoder, EveryEncodingButUtf16AndReplacementDecodesAsciiAsItself) {
  const std::string_view ascii = "<?xml version=\"1.0\"?>\r\n<a b='c'>~\\</a>";
  const std::string want = code_points(ascii);
  // Walks every encoding by casting 0 to kEncodingCount - 1, which works because the enum's values
  // run on from 0 without gaps.
  for (int i = 0; i < kEncodingCount; ++i) {
    const auto encoding = static_cast<Encoding>(i);
    // These are skipped because UTF-16 takes two bytes per character and the replacement encoding
    // rejects any non-empty input, so neither can give ASCII back as itself.
    if (encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be ||
        encoding == Encoding::kReplacement) {
      continue;
    }
    SCOPED_TRACE(encoding_name(encoding));
    EXPECT_EQ(decode(encoding, ascii), want);
  }
}

// An empty span that points nowhere is an empty input like any other, also after a held
// sequence (which it must leave unfinished).
TEST(Decoder, TakesAnEmptySpanWithoutData) {
  // max_output(0) is 16 and is constexpr, so it can size a plain array.
  std::array<char, Decoder::max_output(0)> out{};
  for (int i = 0; i < kEncodingCount; ++i) {
    const auto encoding = static_cast<Encoding>(i);
    SCOPED_TRACE(encoding_name(encoding));
    auto decoder = Decoder::for_encoding(encoding);
    ASSERT_TRUE(decoder) << decoder.error();
    // {} is an empty span whose data pointer is null, the case that decode must take like any
    // other empty input.
    const DecodeResult more = decoder->decode({}, out, false);
    EXPECT_EQ(more.written, 0u);
    EXPECT_FALSE(more.malformed);
    const DecodeResult end = decoder->decode({}, out, true);
    EXPECT_EQ(end.written, 0u);
    EXPECT_FALSE(end.malformed);
  }
  auto decoder = *Decoder::for_encoding(Encoding::kUtf8);
  // Two bytes of a three-byte sequence, with last false: they are held back, which is not
  // malformed.
  ASSERT_FALSE(decoder.decode("\xE4\xB8"sv, out, false).malformed);
  // An empty non-final call must keep the held bytes instead of dropping or judging them.
  EXPECT_FALSE(decoder.decode({}, out, false).malformed);
  // With last set, the held unfinished sequence is now malformed input.
  EXPECT_TRUE(decoder.decode({}, out, true).malformed);
}

TEST(Decoder, GivesTheSameTextForEverySplitOfTheInput) {
  using E = Encoding;
  // The want fields are left empty and unused; the expected text is the decoding of the whole
  // input in one call.
  const Case cases[] = {
      {"UTF-8", E::kUtf8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", ""},
      {"GBK", E::kGbk,
       "\xD6\xD0\x80"
       "a\xCE\xC4",
       ""},
      {"gb18030 four-byte", E::kGb18030, "\x81\x30\x81\x30\x90\x30\x81\x30\xA6\xD9", ""},
      {"Big5", E::kBig5, "\x88\x62\xA4\xA4\x87\x45", ""},
      {"UTF-16LE", E::kUtf16Le,
       "\xFF\xFE"
       "a\0\x3D\xD8\x00\xDE\x2D\x4E"sv,
       ""},
      {"ISO-2022-JP", E::kIso2022Jp, "\x1B$B$\"$$\x1B(Ba", ""},
      {"EUC-JP", E::kEucJp, "\xA4\xA2\x8F\xA2\xC2\x8E\xB1", ""},
      {"Shift_JIS", E::kShiftJis, "\x82\xA0\x80\x1A\x8E\x9A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = decode(c.encoding, c.input);
    // The input must decode as a whole; otherwise every split would only compare "error" with
    // "error" and prove nothing.
    ASSERT_NE(whole, "error");
    // Steps run only up to the input's size, since the whole input in one call was already decoded
    // above.
    for (std::size_t step = 1; step <= c.input.size(); ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(decode_in_steps(*Decoder::for_encoding(c.encoding), c.input, step), whole);
    }
  }
}

}  // namespace
}  // namespace transcode
