/*
 * Builds the ICU-based parts of the legacy decoders. make_single_byte_table runs an ICU converter
 * once for each high byte to fill a 256-entry table, then lays the single-byte fixes over it.
 * IcuDecoder::open installs apply_byte_fixes as the converter's to-Unicode callback, with the
 * deviations as its context. decode first runs the byte-level checks on the raw input, then
 * converts into the UTF-16 pivot in a loop and writes UTF-8, swapping controls back and applying
 * code point fixes on the way. The deviations pointer is read by both the callback and decode, so
 * it must stay valid as long as the decoder.
 */
#include "transcode/icu_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "transcode/icu_deviations.h"
#include "transcode/utf8_writer.h"

namespace transcode {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The message joins the converter's name with ICU's name for the error status.
std::string setup_error(const char* name, UErrorCode status) {
  return std::string("无法创建解码器 ") + name + "：" + u_errorName(status);
}

// Lets ICU go on after a byte sequence that it rejects but the standard decodes; for any other
// error the status stays set and the conversion stops. Runs inside ICU: throws nothing.
void apply_byte_fixes(const void* context, UConverterToUnicodeArgs* args, const char* bytes,
                      int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  // Any other callback reason returns without touching the status.
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  const auto* deviations = static_cast<const IcuDeviations*>(context);
  const std::string_view seen(bytes, static_cast<std::size_t>(length));
  // A linear scan; the first fix whose bytes equal the rejected sequence exactly is used.
  for (const ByteFix& fix : deviations->byte_fixes) {
    if (fix.bytes == seen) {
      *status = U_ZERO_ERROR;
      // The status is cleared first, so ICU goes on converting; the fix's UTF-16 units are written
      // as the output for the rejected bytes.
      ucnv_cbToUWriteUChars(args, fix.units.data(), static_cast<int32_t>(fix.units.size()), 0,
                            status);
      return;
    }
  }
}

// The controls that ICU's IBM tables swap, put back in their ASCII places.
constexpr char16_t unswap_control(char16_t c) {
  // The three controls form a cycle: 0x1C becomes 0x1A, 0x7F becomes 0x1C, 0x1A becomes 0x7F, and
  // every other unit is left as it is.
  switch (c) {
    case 0x1C:
      return 0x1A;
    case 0x7F:
      return 0x1C;
    case 0x1A:
      return 0x7F;
    default:
      return c;
  }
}

}  // namespace

bool is_single_byte(Encoding encoding) {
  // x-user-defined is named on its own, since its table is computed in the code rather than read
  // from a converter.
  return encoding == Encoding::kXUserDefined || single_byte_converter(encoding) != nullptr;
}

base::Result<SingleByteTable> make_single_byte_table(Encoding encoding) {
  SingleByteTable table;
  // Every single-byte encoding of the standard decodes ASCII bytes as themselves.
  for (char32_t b = 0; b < 0x80; ++b) table.code_points[b] = b;
  if (encoding == Encoding::kXUserDefined) {
    // High bytes map in order onto U+F780 to U+F7FF; byte 0x80 gives 0xF780 + 0 and byte 0xFF
    // gives 0xF780 + 0x7F = 0xF7FF.
    for (char32_t b = 0x80; b < 0x100; ++b) table.code_points[b] = 0xF780 + b - 0x80;
    return table;
  }
  const char* name = single_byte_converter(encoding);
  assert(name != nullptr);
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_SUCCESS(status)) {
    // The stop callback makes an unmapped byte fail the conversion instead of being substituted,
    // so the loop below can see it.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  }
  // Catches a failure of either the open or the callback setup.
  if (U_FAILURE(status)) return std::unexpected(setup_error(name, status));
  for (unsigned b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    const char* source = &byte;
    std::array<char16_t, 4> units{};
    char16_t* target = units.data();
    status = U_ZERO_ERROR;
    // Each byte is converted on its own, with the reset and the flush flag below keeping any state
    // from one byte out of the next.
    ucnv_reset(converter.get());
    ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, &byte + 1,
                   nullptr, true, &status);
    // Only a success with exactly one UTF-16 unit counts; an error, no output or two units (a
    // surrogate pair) all leave 0, the table's error mark.
    const bool one_unit = U_SUCCESS(status) && target == units.data() + 1;
    table.code_points[b] = one_unit ? units[0] : 0;
  }
  // The fixes run after ICU's entries, so they override them, also where ICU left 0.
  for (const SingleByteFix& fix : single_byte_fixes()) {
    if (fix.encoding == encoding) table.code_points[fix.byte] = fix.code_point;
  }
  return table;
}

void IcuDecoder::Closer::operator()(UConverter* converter) const { ucnv_close(converter); }

IcuDecoder::IcuDecoder(std::unique_ptr<UConverter, Closer> converter,
                       const IcuDeviations* deviations)
    : converter_(std::move(converter)),
      pivot_(std::make_unique_for_overwrite<char16_t[]>(kPivotUnits)),
      deviations_(deviations) {
  for (const CodePointFix& fix : deviations_->code_point_fixes) {
    // Marks every 256-code-point block that the range touches; a fix from 0x2E81 to 0x2F00 marks
    // blocks 0x2E and 0x2F.
    for (unsigned block = fix.first >> 8; block <= (fix.last >> 8u); ++block) {
      fixed_blocks_[block] = true;
    }
  }
}

IcuDecoder::~IcuDecoder() = default;

base::Result<IcuDecoder> IcuDecoder::open(Encoding encoding) {
  const IcuConverterSpec spec = icu_converter(encoding);
  assert(spec.name != nullptr);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, Closer> converter(ucnv_open(spec.name, &status));
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(converter.get(), apply_byte_fixes, spec.deviations, nullptr, nullptr,
                        &status);
  }
  if (U_FAILURE(status)) return std::unexpected(setup_error(spec.name, status));
  return IcuDecoder(std::move(converter), spec.deviations);
}

const CodePointFix* IcuDecoder::find_fix(char16_t c) const {
  const auto fixes = deviations_->code_point_fixes;
  // The fixes must be sorted by first for upper_bound; this finds the first fix that starts after
  // c, so the one before it is the last fix starting at or below c.
  const auto it =
      std::upper_bound(fixes.begin(), fixes.end(), c,
                       [](char16_t v, const CodePointFix& fix) { return v < fix.first; });
  if (it == fixes.begin()) return nullptr;
  const CodePointFix& fix = *(it - 1);
  // That fix covers c only if c is within its last value; with fixes 0x100-0x1FF and 0x300-0x3FF,
  // c = 0x250 lands after the first fix and past its end, so the result is nullptr.
  return c <= fix.last ? &fix : nullptr;
}

bool IcuDecoder::Iso2022JpEscapeCheck::accepts(std::span<const char> in) {
  // The state lives in the member, so an escape sequence cut by a chunk's end is finished and
  // judged on the next call.
  for (const char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    if (escape_len == 1) {
      // The second byte must be '(' or '$', so ESC N and ESC . fail here.
      if (b != '(' && b != '$') return false;
      escape[0] = b;
      escape_len = 2;
    } else if (escape_len == 2) {
      // The standard's five: ESC $ @ and ESC $ B start JIS X 0208, ESC ( I katakana; ESC ( B
      // and ESC ( J end them. Every other escape sequence is an error.
      if (escape[0] == '$' && (b == '@' || b == 'B')) {
        multi_byte = true;
      } else if (escape[0] == '(' && b == 'I') {
        multi_byte = true;
      } else if (escape[0] == '(' && (b == 'B' || b == 'J')) {
        multi_byte = false;
      } else {
        // Any other third byte fails, for example ESC ( H, or ESC $ ( D, whose third byte is '('
        // after '$'.
        return false;
      }
      escape_len = 0;
    } else if (b == 0x1B) {
      escape_len = 1;
    } else if ((b == '\n' || b == '\r') && multi_byte) {
      // A line break is only refused while a double-byte or katakana run is open; after ESC ( B it
      // passes.
      return false;
    }
  }
  return true;
}

bool IcuDecoder::EucJpRowCheck::accepts(std::span<const char> in) {
  for (const char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    // Example: after 0x8F the state is 1, after 0xF3 it is 2, and then 0xA1 fails; a byte outside
    // the refused set sends the state back to 0, or to 1 if that byte is 0x8F.
    if (seen == 2 && ((b >= 0xA1 && b <= 0xB4) || b == 0xB7)) return false;
    seen = seen == 1 && b == 0xF3 ? 2 : b == 0x8F ? 1 : 0;
  }
  return true;
}

std::ptrdiff_t IcuDecoder::decode(std::span<const char> in, char* out, bool last) {
  // The checks read the raw input before ICU sees it, and keep their state across calls like the
  // converter does.
  if (deviations_->iso2022jp_escape_check && !escape_check_.accepts(in)) return -1;
  if (deviations_->eucjp_ibm_row_check && !row_check_.accepts(in)) return -1;
  const char* source = in.data();
  const char* const source_end = in.data() + in.size();
  const bool swap = deviations_->ibm_control_swap;
  char* dst = out;
  // Repeats while ICU reports that the pivot is full; each pass refills the pivot from its start
  // while source keeps its place in the input.
  for (;;) {
    char16_t* target = pivot_.get();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter_.get(), &target, pivot_.get() + kPivotUnits, &source, source_end,
                   nullptr, last, &status);
    const char16_t* unit = pivot_.get();
    // A lead surrogate left at the end of the previous pass or call is joined with the first unit
    // of this one.
    if (held_lead_ != 0 && unit < target) {
      dst = put_utf8(dst, combine_surrogates(held_lead_, *unit++));
      held_lead_ = 0;
    }
    for (; unit < target; ++unit) {
      const char16_t c = *unit;
      if (c < 0x80) {
        *dst++ = static_cast<char>(swap ? unswap_control(c) : c);
      } else if (!is_surrogate(c)) {
        // Fast path: a unit whose block has no fix skips the search.
        if (!fixed_blocks_[c >> 8]) {
          dst = put_utf8(dst, c);
          continue;
        }
        const CodePointFix* fix = find_fix(c);
        if (fix == nullptr) {
          dst = put_utf8(dst, c);
        } else if (fix->units.empty()) {
          // A fix with no units marks a code point that the standard rejects, so the input is
          // malformed.
          return -1;
        } else {
          // The standard's replacements are BMP code points without surrogates.
          for (const char16_t u : fix->units) dst = put_utf8(dst, u);
        }
      } else if (unit + 1 < target) {
        // ICU writes well-formed UTF-16: a lead surrogate is followed by its trail.
        dst = put_utf8(dst, combine_surrogates(c, unit[1]));
        ++unit;
      } else {
        // A lead surrogate at the pivot's end waits for its trail from the next pass or call.
        held_lead_ = c;
      }
    }
    // Overflow only means the pivot filled up; the units written so far are already out, and the
    // rest of the input is converted next.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return -1;
    // The UTF-8 bytes written over all passes, measured from the start of out.
    return dst - out;
  }
}

}  // namespace transcode
