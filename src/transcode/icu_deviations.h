// Where the Encoding Standard's decoders differ from ICU's converter tables, as data: which
// ICU converter each legacy encoding starts from and the standard's answers where they differ.
// Applied by icu_decoder.cpp; nothing here runs a converter.
#pragma once

#include <span>
#include <string_view>

#include "transcode/encoding.h"

namespace transcode {

// A byte sequence that ICU rejects while the standard decodes it to `units` (UTF-16).
struct ByteFix {
  std::string_view bytes;
  std::u16string_view units;
};

// ICU code points `first`..`last` that the standard decodes differently: to `units` (for a
// single code point), or not at all when `units` is empty (the bytes are an error).
struct CodePointFix {
  char16_t first;
  char16_t last;
  std::u16string_view units;
};

struct IcuDeviations {
  std::span<const ByteFix> byte_fixes;
  std::span<const CodePointFix> code_point_fixes;  // sorted, not overlapping
  // ICU's IBM tables swap the controls 0x1A, 0x1C and 0x7F; the standard keeps them ASCII.
  bool ibm_control_swap = false;
  // ICU's ISO-2022-JP lets a line break end a double-byte or katakana run, and knows escape
  // sequences beyond the standard's five (such as ESC ( H); the standard refuses both.
  bool iso2022jp_escape_check = false;
  // ICU's EUC-JP decodes row 0xF3 of its JIS X 0212 part (IBM's Roman numerals and a
  // parenthesised ideograph); the standard's index has nothing there.
  bool eucjp_ibm_row_check = false;
};

struct IcuConverterSpec {
  const char* name;  // ICU's converter name
  const IcuDeviations* deviations;
};

// The converter and deviations of a multi-byte encoding; {nullptr, nullptr} for any other.
IcuConverterSpec icu_converter(Encoding encoding);

// ICU's converter whose table a single-byte encoding starts from; nullptr for any other.
const char* single_byte_converter(Encoding encoding);

// A byte of a single-byte encoding whose code point in the standard's index differs from
// ICU's table; 0 where the standard leaves the byte unmapped.
struct SingleByteFix {
  Encoding encoding;
  unsigned char byte;
  char32_t code_point;
};

// Every single-byte fix, grouped by encoding.
std::span<const SingleByteFix> single_byte_fixes();

}  // namespace transcode
