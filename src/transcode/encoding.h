// The encodings of the WHATWG Encoding Standard, their names and the standard's label lookup.
// Decoding lives in decoder.h; this unit only names encodings.
#pragma once

#include <optional>
#include <string_view>

namespace transcode {

// Every encoding of the Encoding Standard, in the standard's order.
enum class Encoding {
  kUtf8,
  kIbm866,
  kIso8859_2,
  kIso8859_3,
  kIso8859_4,
  kIso8859_5,
  kIso8859_6,
  kIso8859_7,
  kIso8859_8,
  kIso8859_8I,
  kIso8859_10,
  kIso8859_13,
  kIso8859_14,
  kIso8859_15,
  kIso8859_16,
  kKoi8R,
  kKoi8U,
  kMacintosh,
  kWindows874,
  kWindows1250,
  kWindows1251,
  kWindows1252,
  kWindows1253,
  kWindows1254,
  kWindows1255,
  kWindows1256,
  kWindows1257,
  kWindows1258,
  kXMacCyrillic,
  kGbk,
  kGb18030,
  kBig5,
  kEucJp,
  kIso2022Jp,
  kShiftJis,
  kEucKr,
  kReplacement,
  kUtf16Be,
  kUtf16Le,
  kXUserDefined,
};

inline constexpr int kEncodingCount = static_cast<int>(Encoding::kXUserDefined) + 1;

// The standard's name of the encoding, e.g. "UTF-8", "GBK", "windows-1252"; a static string.
std::string_view encoding_name(Encoding encoding);

// The encoding that `label` names in the standard's label table, ignoring surrounding ASCII
// whitespace (TAB, LF, FF, CR, SPACE) and ASCII case; none for an unknown label.
std::optional<Encoding> lookup_label(std::string_view label);

}  // namespace transcode
