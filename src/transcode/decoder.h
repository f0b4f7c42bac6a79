// Streaming decoders of the WHATWG Encoding Standard that turn chunks of raw bytes into UTF-8
// and report malformed input instead of replacing it. No file access and no buffering here.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "base/result.h"
#include "transcode/cjk_decoder.h"
#include "transcode/encoding.h"
#include "transcode/icu_decoder.h"

namespace transcode {

struct DecodeResult {
  std::size_t written = 0;  // UTF-8 bytes placed in the output, always whole characters
  bool malformed = false;   // a byte sequence was not decodable (the output is then partial)
};

// One decoder state for one input stream. Movable, not copyable.
class Decoder {
 public:
  // The UTF-8 decoder with the standard's byte-order-mark sniffing: a leading EF BB BF is
  // dropped; a leading FF FE or FE FF is dropped and switches to UTF-16LE or UTF-16BE.
  static Decoder utf8_with_bom_sniffing();

  // The decoder of `encoding`. For UTF-8, UTF-16LE and UTF-16BE a leading byte-order mark of
  // that same encoding is dropped; other encodings decode from the first byte. Fails, with
  // the library's message, only when the converter cannot be set up.
  [[nodiscard]] static base::Result<Decoder> for_encoding(Encoding encoding);

  // The most UTF-8 bytes that one decode call of `input_len` bytes can write, including the
  // completion of a sequence held back from the previous call.
  static constexpr std::size_t max_output(std::size_t input_len) { return 3 * input_len + 16; }

  // Decodes `in`, after any bytes held back from the previous call, into `out`, which must
  // hold max_output(in.size()) bytes. Bytes that start a sequence at the end of `in` are held
  // for the next call unless `last` is true, when an unfinished sequence is malformed input.
  // `in` may be empty, with no data behind it. After a malformed result the decoder must not
  // be used again.
  DecodeResult decode(std::span<const char> in, std::span<char> out, bool last);

  // The most bytes that the UTF-8 decoder holds back between calls: an unfinished sequence.
  static constexpr std::size_t kMaxHeldBack = 3;

  // True when decode would write its input unchanged, less the bytes it holds back: UTF-8 once
  // the start (and any mark) is behind it. Such input can be checked where it lies instead.
  bool validates_in_place() const { return kind_ == Kind::kUtf8 && start_ == Start::kDecoding; }

  // For a decoder that validates_in_place(): the bytes held back from the previous call (at
  // most kMaxHeldBack), valid until the next call.
  std::span<const char> held_back() const { return std::span(utf8_.held).first(utf8_.held_len); }

  // For a decoder that validates_in_place(): checks `buf`, which holds held_back() followed by
  // the new input, as decode would check that input, and reports in `written` how much of
  // buf's front is well-formed output as it stands. The unfinished sequence behind it is held
  // back for the next call, or with `last` is malformed input.
  DecodeResult validate_in_place(std::span<const char> buf, bool last);

 private:
  enum class Start { kSniffAllMarks, kDropUtf8Mark, kDropUtf16LeMark, kDropUtf16BeMark, kDecoding };

  // Each state decodes `in` into `out` and returns the bytes written, or -1 for malformed
  // input.

  // Validates UTF-8 and copies it; a sequence cut by a chunk's end is completed next call.
  struct Utf8 {
    std::array<char, kMaxHeldBack> held{};
    std::size_t held_len = 0;
    std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);
    // Checks `buf` (the held bytes, then new input) where it lies: the length of its
    // well-formed front, or -1; the unfinished sequence after that front becomes `held`.
    std::ptrdiff_t validate(std::span<const char> buf, bool last);
  };
  struct Utf16 {
    bool big_endian = false;
    int held_byte = -1;      // first byte of a unit cut by a chunk's end, or -1
    char16_t held_lead = 0;  // a lead surrogate waiting for its trail, or 0
    std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);
  };
  // Any non-empty input is malformed.
  struct Replacement {
    std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);
  };
  struct SingleByte {
    SingleByteTable table;
    std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);
  };

  enum class Kind { kUtf8, kUtf16, kReplacement, kSingleByte, kCjk, kIcu };

  Decoder(Kind kind, Start start) : kind_(kind), start_(start) {}

  std::ptrdiff_t decode_state(std::span<const char> in, char* out, bool last);
  // Collects the first bytes while they may still be a mark; true once the start is decided,
  // with `rest` holding the collected bytes that follow the mark (or all of them).
  bool sniff(std::span<const char>& in, bool last, std::span<const char>& rest);

  // Only the state of `kind_` is in use; a UTF-8 start may switch to UTF-16 after its mark.
  Kind kind_;
  Utf8 utf8_;
  Utf16 utf16_;
  SingleByte single_byte_;
  CjkDecoder cjk_;
  IcuDecoder icu_;
  Start start_;
  std::array<char, 3> start_bytes_{};
  std::size_t start_len_ = 0;
};

}  // namespace transcode
