#include "transcode/icu_deviations.h"

namespace transcode {
namespace {

using E = Encoding;

// gb18030 (which GBK uses too): the single byte 0x80 is the euro sign; 0xA3 0xA0 is U+3000
// where ICU has U+E5E5; and the 18 two-byte codes that GB18030-2022 moved out of the Private
// Use Area decode to their real code points. The four-byte codes of those code points decode
// to them as well, in ICU and in the standard alike.
constexpr ByteFix kGb18030ByteFixes[] = {{"\x80", u"\u20AC"}};
constexpr CodePointFix kGb18030CodePointFixes[] = {
    {0xE5E5, 0xE5E5, u"\u3000"}, {0xE78D, 0xE78D, u"\uFE10"}, {0xE78E, 0xE78E, u"\uFE12"},
    {0xE78F, 0xE78F, u"\uFE11"}, {0xE790, 0xE790, u"\uFE13"}, {0xE791, 0xE791, u"\uFE14"},
    {0xE792, 0xE792, u"\uFE15"}, {0xE793, 0xE793, u"\uFE16"}, {0xE794, 0xE794, u"\uFE17"},
    {0xE795, 0xE795, u"\uFE18"}, {0xE796, 0xE796, u"\uFE19"}, {0xE81E, 0xE81E, u"\u9FB4"},
    {0xE826, 0xE826, u"\u9FB5"}, {0xE82B, 0xE82B, u"\u9FB6"}, {0xE82C, 0xE82C, u"\u9FB7"},
    {0xE832, 0xE832, u"\u9FB8"}, {0xE843, 0xE843, u"\u9FB9"}, {0xE854, 0xE854, u"\u9FBA"},
    {0xE864, 0xE864, u"\u9FBB"},
};
constexpr IcuDeviations kGb18030{kGb18030ByteFixes, kGb18030CodePointFixes};

// Big5 starts from ICU's Big5-HKSCS table. The standard's index has HKSCS characters that
// the table lacks, real code points where the table has Private Use ones (four of them a
// letter with a combining mark), and no mapping for the rest of the table's Private Use part.
constexpr ByteFix kBig5ByteFixes[] = {
    {"\x87\xA4", u"\u9F97"}, {"\x87\xAC", u"\u9F96"}, {"\x8E\x69", u"\u7BB8"},
    {"\x8E\x6F", u"\u7C06"}, {"\x8E\x7E", u"\u7CCE"}, {"\x8E\xAB", u"\u7DD2"},
    {"\x8E\xB4", u"\u7E1D"}, {"\x8E\xCD", u"\u8005"}, {"\x8E\xD0", u"\u8028"},
    {"\x8F\x57", u"\u83C1"}, {"\x8F\x69", u"\u84A8"}, {"\x8F\x6E", u"\u840F"},
    {"\x8F\xCB", u"\u89A6"}, {"\x8F\xCC", u"\u89A9"}, {"\x8F\xFE", u"\u8D77"},
    {"\x90\x6D", u"\u90FD"}, {"\x90\x7A", u"\u92B9"}, {"\x90\xDC", u"\u975C"},
    {"\x90\xF1", u"\u97FF"}, {"\x91\xBF", u"\u9F16"}, {"\x92\x44", u"\u8503"},
    {"\x92\xAF", u"\u5159"}, {"\x92\xB0", u"\u515B"}, {"\x92\xB1", u"\u515D"},
    {"\x92\xB2", u"\u515E"}, {"\x92\xC8", u"\u936E"}, {"\x92\xD1", u"\u7479"},
    {"\x94\x47", u"\u6D67"}, {"\x94\xCA", u"\u799B"}, {"\x95\xD9", u"\u9097"},
    {"\x96\x44", u"\u975D"}, {"\x96\xED", u"\u701E"}, {"\x96\xFC", u"\u5B28"},
    {"\x9B\x76", u"\u7201"}, {"\x9B\x78", u"\u77D7"}, {"\x9B\x7B", u"\u7E87"},
    {"\x9B\xC6", u"\u99D6"}, {"\x9B\xDE", u"\u91D4"}, {"\x9B\xEC", u"\u60DE"},
    {"\x9B\xF6", u"\u6FB6"}, {"\x9C\x42", u"\u8F36"}, {"\x9C\x53", u"\u4FBB"},
    {"\x9C\x62", u"\u71DF"}, {"\x9C\x68", u"\u9104"}, {"\x9C\x6B", u"\u9DF0"},
    {"\x9C\x77", u"\u83CF"}, {"\x9C\xBC", u"\u5C10"}, {"\x9C\xBD", u"\u79E3"},
    {"\x9C\xD0", u"\u5A67"}, {"\x9D\x57", u"\u8F0B"}, {"\x9D\x5A", u"\u7B51"},
    {"\x9D\xC4", u"\u62D0"}, {"\x9E\xA9", u"\u6062"}, {"\x9E\xEF", u"\u75F9"},
    {"\x9E\xFD", u"\u6C4A"}, {"\x9F\x60", u"\u9B2E"}, {"\x9F\x66", u"\u9F17"},
    {"\x9F\xCB", u"\u50ED"}, {"\x9F\xD8", u"\u5F0C"}, {"\xA0\x63", u"\u880F"},
    {"\xA0\x77", u"\u62CE"}, {"\xA0\xD5", u"\u7468"}, {"\xA0\xDF", u"\u7162"},
    {"\xA0\xE4", u"\u7250"}, {"\xA3\xC0", u"\u2400"}, {"\xA3\xC1", u"\u2401"},
    {"\xA3\xC2", u"\u2402"}, {"\xA3\xC3", u"\u2403"}, {"\xA3\xC4", u"\u2404"},
    {"\xA3\xC5", u"\u2405"}, {"\xA3\xC6", u"\u2406"}, {"\xA3\xC7", u"\u2407"},
    {"\xA3\xC8", u"\u2408"}, {"\xA3\xC9", u"\u2409"}, {"\xA3\xCA", u"\u240A"},
    {"\xA3\xCB", u"\u240B"}, {"\xA3\xCC", u"\u240C"}, {"\xA3\xCD", u"\u240D"},
    {"\xA3\xCE", u"\u240E"}, {"\xA3\xCF", u"\u240F"}, {"\xA3\xD0", u"\u2410"},
    {"\xA3\xD1", u"\u2411"}, {"\xA3\xD2", u"\u2412"}, {"\xA3\xD3", u"\u2413"},
    {"\xA3\xD4", u"\u2414"}, {"\xA3\xD5", u"\u2415"}, {"\xA3\xD6", u"\u2416"},
    {"\xA3\xD7", u"\u2417"}, {"\xA3\xD8", u"\u2418"}, {"\xA3\xD9", u"\u2419"},
    {"\xA3\xDA", u"\u241A"}, {"\xA3\xDB", u"\u241B"}, {"\xA3\xDC", u"\u241C"},
    {"\xA3\xDD", u"\u241D"}, {"\xA3\xDE", u"\u241E"}, {"\xA3\xDF", u"\u241F"},
    {"\xA3\xE0", u"\u2421"}, {"\xC6\xCF", u"\u5EF4"}, {"\xC6\xD3", u"\u65E0"},
    {"\xC6\xD5", u"\u7676"}, {"\xC6\xD7", u"\u96B6"}, {"\xC6\xDE", u"\u3003"},
    {"\xC6\xDF", u"\u4EDD"}, {"\xFA\x5F", u"\u5029"}, {"\xFA\x66", u"\u507D"},
    {"\xFA\xBD", u"\u5305"}, {"\xFA\xC5", u"\u5344"}, {"\xFA\xD5", u"\u537F"},
    {"\xFB\x48", u"\u5605"}, {"\xFB\xB8", u"\u5A77"}, {"\xFB\xF3", u"\u5E75"},
    {"\xFB\xF9", u"\u5ED0"}, {"\xFC\x4F", u"\u5F58"}, {"\xFC\x6C", u"\u60A4"},
    {"\xFC\xB9", u"\u6490"}, {"\xFC\xE2", u"\u6674"}, {"\xFC\xF1", u"\u675E"},
    {"\xFD\xB7", u"\u6C9C"}, {"\xFD\xB8", u"\u6E1D"}, {"\xFD\xBB", u"\u6E2F"},
    {"\xFD\xF1", u"\u716E"}, {"\xFE\x52", u"\u732A"}, {"\xFE\x6F", u"\u745C"},
    {"\xFE\xAA", u"\u74E9"}, {"\xFE\xDD", u"\u7809"},
};
// Code points sorted by ICU's value.
constexpr CodePointFix kBig5CodePointFixes[] = {
    {0xEEB8, 0xF12B, u""},
    {0xF303, 0xF303, u"\u31C0"},
    {0xF304, 0xF304, u"\u31C1"},
    {0xF305, 0xF305, u"\u31C2"},
    {0xF306, 0xF306, u"\u31C3"},
    {0xF307, 0xF307, u"\u31C4"},
    {0xF309, 0xF309, u"\u31C5"},
    {0xF30C, 0xF30C, u"\u31C6"},
    {0xF30D, 0xF30D, u"\u31C7"},
    {0xF310, 0xF310, u"\u31C8"},
    {0xF312, 0xF312, u"\u31C9"},
    {0xF313, 0xF313, u"\u31CA"},
    {0xF314, 0xF314, u"\u31CB"},
    {0xF315, 0xF315, u"\u31CC"},
    {0xF317, 0xF317, u"\u31CD"},
    {0xF318, 0xF318, u"\u31CE"},
    {0xF325, 0xF325, u"\u00CA\u0304"},
    {0xF327, 0xF327, u"\u00CA\u030C"},
    {0xF344, 0xF344, u"\u00EA\u0304"},
    {0xF346, 0xF346, u"\u00EA\u030C"},
    {0xF34A, 0xF34A, u"\u23DA"},
    {0xF34B, 0xF34B, u"\u23DB"},
    {0xF57A, 0xF57A, u"\u9FA6"},
    {0xF5A4, 0xF5A4, u"\u9FA7"},
    {0xF5AB, 0xF5AB, u"\u9FA8"},
    {0xF5CC, 0xF5CC, u"\u9FA9"},
    {0xF5CE, 0xF5CE, u"\u9FAA"},
    {0xF5D0, 0xF5D0, u"\u9FAB"},
    {0xF5D5, 0xF5D5, u"\u9FAC"},
    {0xF5EC, 0xF5EC, u"\u9FAD"},
    {0xF5ED, 0xF5ED, u"\u9FAE"},
    {0xF5EF, 0xF5EF, u"\u9FAF"},
    {0xF602, 0xF602, u"\u9FB2"},
    {0xF61C, 0xF61C, u"\u9FB3"},
    {0xF7E5, 0xF7E5, u"\u31CF"},
    {0xF7EB, 0xF7EB, u"\u9FB0"},
    {0xF7ED, 0xF7ED, u"\u9FB1"},
};
constexpr IcuDeviations kBig5{kBig5ByteFixes, kBig5CodePointFixes};

// EUC-JP: ICU decodes the single bytes 0x80..0x8D and 0x90..0x9F as C1 controls, 0x8E with
// 0xE0..0xE2 as cent, pound and not signs, and 0x8F 0xF3 with some bytes as Roman numerals;
// the standard rejects all of them.
constexpr CodePointFix kEucJpCodePointFixes[] = {
    {0x0080, 0x009F, u""},
    {0x00A2, 0x00A3, u""},
    {0x00AC, 0x00AC, u""},
};
constexpr IcuDeviations kEucJp{{}, kEucJpCodePointFixes, false, false, true};

// Shift_JIS: the single byte 0x80 is U+0080 in the standard; ICU's table rejects it.
constexpr ByteFix kShiftJisByteFixes[] = {{"\x80", u"\u0080"}};
constexpr IcuDeviations kShiftJis{kShiftJisByteFixes, {}, true};

// EUC-KR: ICU decodes the single bytes 0x80 and 0xFF and the user-defined rows 0xC9 and 0xFE
// (into the Private Use Area); the standard rejects them.
constexpr CodePointFix kEucKrCodePointFixes[] = {
    {0x0080, 0x0080, u""},
    {0xE000, 0xE0BB, u""},
    {0xF8F7, 0xF8F7, u""},
};
constexpr IcuDeviations kEucKr{{}, kEucKrCodePointFixes};

constexpr IcuDeviations kIso2022Jp{{}, {}, false, true};

constexpr SingleByteFix kSingleByteFixes[] = {
    // ISO-8859-16 has no ICU converter here: it starts from ISO-8859-1 and differs in these.
    {E::kIso8859_16, 0xA1, 0x0104},
    {E::kIso8859_16, 0xA2, 0x0105},
    {E::kIso8859_16, 0xA3, 0x0141},
    {E::kIso8859_16, 0xA4, 0x20AC},
    {E::kIso8859_16, 0xA5, 0x201E},
    {E::kIso8859_16, 0xA6, 0x0160},
    {E::kIso8859_16, 0xA8, 0x0161},
    {E::kIso8859_16, 0xAA, 0x0218},
    {E::kIso8859_16, 0xAC, 0x0179},
    {E::kIso8859_16, 0xAE, 0x017A},
    {E::kIso8859_16, 0xAF, 0x017B},
    {E::kIso8859_16, 0xB2, 0x010C},
    {E::kIso8859_16, 0xB3, 0x0142},
    {E::kIso8859_16, 0xB4, 0x017D},
    {E::kIso8859_16, 0xB5, 0x201D},
    {E::kIso8859_16, 0xB8, 0x017E},
    {E::kIso8859_16, 0xB9, 0x010D},
    {E::kIso8859_16, 0xBA, 0x0219},
    {E::kIso8859_16, 0xBC, 0x0152},
    {E::kIso8859_16, 0xBD, 0x0153},
    {E::kIso8859_16, 0xBE, 0x0178},
    {E::kIso8859_16, 0xBF, 0x017C},
    {E::kIso8859_16, 0xC3, 0x0102},
    {E::kIso8859_16, 0xC5, 0x0106},
    {E::kIso8859_16, 0xD0, 0x0110},
    {E::kIso8859_16, 0xD1, 0x0143},
    {E::kIso8859_16, 0xD5, 0x0150},
    {E::kIso8859_16, 0xD7, 0x015A},
    {E::kIso8859_16, 0xD8, 0x0170},
    {E::kIso8859_16, 0xDD, 0x0118},
    {E::kIso8859_16, 0xDE, 0x021A},
    {E::kIso8859_16, 0xE3, 0x0103},
    {E::kIso8859_16, 0xE5, 0x0107},
    {E::kIso8859_16, 0xF0, 0x0111},
    {E::kIso8859_16, 0xF1, 0x0144},
    {E::kIso8859_16, 0xF5, 0x0151},
    {E::kIso8859_16, 0xF7, 0x015B},
    {E::kIso8859_16, 0xF8, 0x0171},
    {E::kIso8859_16, 0xFD, 0x0119},
    {E::kIso8859_16, 0xFE, 0x021B},
    // The standard's KOI8-U is the KOI8-RU variant: Belarusian short U in place of box lines.
    {E::kKoi8U, 0xAE, 0x045E},
    {E::kKoi8U, 0xBE, 0x040E},
    // windows-874: ICU maps the bytes that Windows leaves undefined into the Private Use Area.
    {E::kWindows874, 0xDB, 0},
    {E::kWindows874, 0xDC, 0},
    {E::kWindows874, 0xDD, 0},
    {E::kWindows874, 0xDE, 0},
    {E::kWindows874, 0xFC, 0},
    {E::kWindows874, 0xFD, 0},
    {E::kWindows874, 0xFE, 0},
    {E::kWindows874, 0xFF, 0},
    // windows-1253 leaves 0xAA unmapped; windows-1255 has the Hebrew point holam haser.
    {E::kWindows1253, 0xAA, 0},
    {E::kWindows1255, 0xCA, 0x05BA},
};

}  // namespace

IcuConverterSpec icu_converter(Encoding encoding) {
  switch (encoding) {
    case E::kGbk:
    case E::kGb18030:
      return {"gb18030", &kGb18030};
    case E::kBig5:
      return {"ibm-1375_P100-2008", &kBig5};
    case E::kEucJp:
      return {"euc-jp-2007", &kEucJp};
    case E::kIso2022Jp:
      return {"ISO_2022,locale=ja,version=0", &kIso2022Jp};
    case E::kShiftJis:
      return {"ibm-943_P15A-2003", &kShiftJis};
    case E::kEucKr:
      return {"windows-949-2000", &kEucKr};
    default:
      return {nullptr, nullptr};
  }
}

const char* single_byte_converter(Encoding encoding) {
  switch (encoding) {
    case E::kIbm866:
      return "ibm-866_P100-1995";
    case E::kIso8859_2:
      return "ISO-8859-2";
    case E::kIso8859_3:
      return "ISO-8859-3";
    case E::kIso8859_4:
      return "ISO-8859-4";
    case E::kIso8859_5:
      return "ISO-8859-5";
    case E::kIso8859_6:
      return "ISO-8859-6";
    case E::kIso8859_7:
      return "ISO-8859-7";
    case E::kIso8859_8:
    case E::kIso8859_8I:
      return "ISO-8859-8";
    case E::kIso8859_10:
      return "ISO-8859-10";
    case E::kIso8859_13:
      return "ISO-8859-13";
    case E::kIso8859_14:
      return "ISO-8859-14";
    case E::kIso8859_15:
      return "ISO-8859-15";
    case E::kIso8859_16:
      return "ISO-8859-1";
    case E::kKoi8R:
      return "KOI8-R";
    case E::kKoi8U:
      return "KOI8-U";
    case E::kMacintosh:
      return "macintosh";
    case E::kWindows874:
      return "windows-874";
    case E::kWindows1250:
      return "windows-1250";
    case E::kWindows1251:
      return "windows-1251";
    case E::kWindows1252:
      return "windows-1252";
    case E::kWindows1253:
      return "windows-1253";
    case E::kWindows1254:
      return "windows-1254";
    case E::kWindows1255:
      return "windows-1255";
    case E::kWindows1256:
      return "windows-1256";
    case E::kWindows1257:
      return "windows-1257";
    case E::kWindows1258:
      return "windows-1258";
    case E::kXMacCyrillic:
      return "x-mac-cyrillic";
    default:
      return nullptr;
  }
}

std::span<const SingleByteFix> single_byte_fixes() { return kSingleByteFixes; }

}  // namespace transcode
