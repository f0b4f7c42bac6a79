// The legacy decoders of the Encoding Standard built on ICU converters, with the standard's
// deviations from ICU's mapping tables laid over them. Used by decoder.h only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "transcode/encoding.h"

struct UConverter;

namespace transcode {

// A single-byte encoding as a table: for each byte its code point, 0 where the byte is an
// error (no single-byte encoding of the standard maps a byte >= 0x80 to U+0000).
struct SingleByteTable {
  std::array<char32_t, 256> code_points{};
};

// Whether `encoding` is one of the standard's single-byte encodings (x-user-defined included).
bool is_single_byte(Encoding encoding);

// The standard's index of a single-byte encoding, built from ICU's table and the standard's
// deviations from it. Fails with ICU's message when the converter cannot be opened.
[[nodiscard]] base::Result<SingleByteTable> make_single_byte_table(Encoding encoding);

struct IcuDeviations;
struct CodePointFix;

// A multi-byte decoder (GBK, gb18030, Big5, EUC-JP, ISO-2022-JP, Shift_JIS, EUC-KR) running
// an ICU converter into a UTF-16 pivot and writing UTF-8 from there.
class IcuDecoder {
 public:
  // Opens the converter for `encoding`; fails with ICU's message.
  [[nodiscard]] static base::Result<IcuDecoder> open(Encoding encoding);

  // An empty decoder, to be replaced by an opened one before use.
  IcuDecoder() = default;
  IcuDecoder(IcuDecoder&&) noexcept = default;
  IcuDecoder& operator=(IcuDecoder&&) noexcept = default;
  ~IcuDecoder();

  // Decodes `in` into `out` (which has room for 3 bytes per input byte plus 16); returns the
  // bytes written, or -1 when the input is malformed.
  std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);

 private:
  struct Closer {
    void operator()(UConverter* converter) const;
  };
  // Room for a whole 16 KiB chunk: no input byte yields more than one UTF-16 unit, so the
  // reader's chunk takes one converter call (a larger input just takes more).
  static constexpr std::size_t kPivotUnits = 16384 + 64;

  // Follows the escape sequences of ISO-2022-JP in the raw bytes to catch those that the
  // standard does not know and line breaks inside a double-byte or katakana run.
  struct Iso2022JpEscapeCheck {
    bool multi_byte = false;
    std::size_t escape_len = 0;  // bytes of an escape sequence seen so far, 0 to 2
    std::array<unsigned char, 2> escape{};
    // False when `in` has an escape sequence or a line break that the standard refuses.
    bool accepts(std::span<const char> in);
  };

  // Finds the EUC-JP sequences 0x8F 0xF3 0xA1..0xB4 and 0x8F 0xF3 0xB7 in the raw bytes; 0x8F
  // only ever starts a three-byte sequence, so a plain scan finds them.
  struct EucJpRowCheck {
    std::size_t seen = 0;  // bytes of 0x8F 0xF3 seen so far, 0 to 2
    // False when `in` has one of those sequences.
    bool accepts(std::span<const char> in);
  };

  IcuDecoder(std::unique_ptr<UConverter, Closer> converter, const IcuDeviations* deviations);

  // The fix that covers ICU's code point `c`, or nullptr.
  const CodePointFix* find_fix(char16_t c) const;

  std::unique_ptr<UConverter, Closer> converter_;
  std::unique_ptr<char16_t[]> pivot_;
  const IcuDeviations* deviations_ = nullptr;
  Iso2022JpEscapeCheck escape_check_;
  EucJpRowCheck row_check_;
  // Which 256-code-point blocks hold a code point fix: the inner loop looks up only those.
  std::array<bool, 256> fixed_blocks_{};
  char16_t held_lead_ = 0;  // a lead surrogate at the pivot's end, written with its trail
};

}  // namespace transcode
