/*
 * Decodes one input stream to UTF-8 through a state that for_encoding picks: UTF-8 validation,
 * UTF-16, the replacement encoding, a single-byte table, the CJK table decoder, or the ICU-based
 * decoder. Until start_ reaches kDecoding, decode first runs sniff, which collects the opening
 * bytes to find or drop a byte order mark and may switch the state to UTF-16. Each state's decode
 * returns the count of UTF-8 bytes written or -1 for malformed input, and holds an unfinished
 * sequence across calls; with last set, anything still held is malformed.
 */
#include "transcode/decoder.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "base/utf8.h"
#include "transcode/utf8_writer.h"

namespace transcode {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

std::string_view as_view(std::span<const char> bytes) { return {bytes.data(), bytes.size()}; }

}  // namespace

Decoder Decoder::utf8_with_bom_sniffing() { return Decoder(Kind::kUtf8, Start::kSniffAllMarks); }

base::Result<Decoder> Decoder::for_encoding(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8:
      return Decoder(Kind::kUtf8, Start::kDropUtf8Mark);
    case Encoding::kUtf16Le:
      return Decoder(Kind::kUtf16, Start::kDropUtf16LeMark);
    case Encoding::kUtf16Be: {
      Decoder decoder(Kind::kUtf16, Start::kDropUtf16BeMark);
      decoder.utf16_.big_endian = true;
      return decoder;
    }
    case Encoding::kReplacement:
      return Decoder(Kind::kReplacement, Start::kDecoding);
    default:
      break;
  }
  // Single-byte tables come first, then the CJK tables; cjk_tables yields nullptr when an encoding
  // has none or they could not be built, and the ICU-based decoder is opened instead.
  if (is_single_byte(encoding)) {
    auto table = make_single_byte_table(encoding);
    if (!table) return std::unexpected(std::move(table.error()));
    Decoder decoder(Kind::kSingleByte, Start::kDecoding);
    decoder.single_byte_.table = *table;
    return decoder;
  }
  if (const CjkTables* tables = cjk_tables(encoding)) {
    Decoder decoder(Kind::kCjk, Start::kDecoding);
    decoder.cjk_ = CjkDecoder(tables);
    return decoder;
  }
  auto icu = IcuDecoder::open(encoding);
  if (!icu) return std::unexpected(std::move(icu.error()));
  Decoder decoder(Kind::kIcu, Start::kDecoding);
  decoder.icu_ = std::move(*icu);
  return decoder;
}

DecodeResult Decoder::decode(std::span<const char> in, std::span<char> out, bool last) {
  assert(out.size() >= max_output(in.size()));
  char* dst = out.data();
  if (start_ != Start::kDecoding) {
    std::span<const char> rest;
    // While a mark may still be arriving, nothing is written and no error is reported; the bytes
    // taken are kept in start_bytes_ and have already been removed from in.
    if (!sniff(in, last, rest)) return {};
    if (!rest.empty()) {
      // Collected bytes that were not a mark come before in, so they are decoded with last false
      // and any unfinished tail is held for in to complete: "\xEF" alone with last set is held
      // here, then reported malformed by the call below.
      const std::ptrdiff_t n = decode_state(rest, dst, false);
      if (n < 0) return {0, true};
      dst += n;
    }
  }
  const std::ptrdiff_t n = decode_state(in, dst, last);
  if (n < 0) return {0, true};
  return {static_cast<std::size_t>(dst + n - out.data()), false};
}

DecodeResult Decoder::validate_in_place(std::span<const char> buf, bool last) {
  // Unlike decode, nothing held is copied in front of buf; validate counts buf's valid prefix as
  // it stands and keeps its unfinished tail in held.
  assert(validates_in_place() && buf.size() >= utf8_.held_len);
  const std::ptrdiff_t n = utf8_.validate(buf, last);
  if (n < 0) return {0, true};
  return {static_cast<std::size_t>(n), false};
}

bool Decoder::sniff(std::span<const char>& in, bool last, std::span<const char>& rest) {
  std::array<std::string_view, 3> marks{};
  switch (start_) {
    case Start::kSniffAllMarks:
      marks = {kUtf8Mark, kUtf16LeMark, kUtf16BeMark};
      break;
    case Start::kDropUtf8Mark:
      marks = {kUtf8Mark};
      break;
    case Start::kDropUtf16LeMark:
      marks = {kUtf16LeMark};
      break;
    case Start::kDropUtf16BeMark:
      marks = {kUtf16BeMark};
      break;
    case Start::kDecoding:
      assert(false);
      break;
  }
  // True while the bytes collected so far are a proper prefix of some mark.
  auto may_grow = [&] {
    const std::string_view seen(start_bytes_.data(), start_len_);
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view mark) {
      return seen.size() < mark.size() && mark.starts_with(seen);
    });
  };
  // Bytes move from in one at a time only while they still form a proper prefix of a mark, so at
  // most three are ever collected.
  while (!in.empty() && may_grow()) {
    start_bytes_[start_len_++] = in.front();
    in = in.subspan(1);
  }
  const std::string_view seen(start_bytes_.data(), start_len_);
  for (std::string_view mark : marks) {
    if (mark.empty() || !seen.starts_with(mark)) continue;
    // In kSniffAllMarks a UTF-16 mark switches the state away from UTF-8; in the UTF-16 modes the
    // kind is already UTF-16.
    if (mark == kUtf16LeMark || mark == kUtf16BeMark) {
      kind_ = Kind::kUtf16;
      utf16_.big_endian = mark == kUtf16BeMark;
    }
    rest = std::span<const char>(start_bytes_).subspan(mark.size(), start_len_ - mark.size());
    start_ = Start::kDecoding;
    return true;
  }
  // A mark may still be arriving (the file handed out fewer bytes than it has).
  if (may_grow() && !last) return false;
  rest = std::span<const char>(start_bytes_).first(start_len_);
  start_ = Start::kDecoding;
  return true;
}

std::ptrdiff_t Decoder::decode_state(std::span<const char> in, char* out, bool last) {
  switch (kind_) {
    case Kind::kUtf8:
      return utf8_.decode(in, out, last);
    case Kind::kUtf16:
      return utf16_.decode(in, out, last);
    case Kind::kReplacement:
      return Replacement{}.decode(in, out, last);
    case Kind::kSingleByte:
      return single_byte_.decode(in, out, last);
    case Kind::kCjk:
      return cjk_.decode(in, out, last);
    case Kind::kIcu:
      return icu_.decode(in, out, last);
  }
  return -1;
}

std::ptrdiff_t Decoder::Utf8::decode(std::span<const char> in, char* out, bool last) {
  // The held start of a sequence goes in front of the input, so that one scan checks it with
  // the bytes that complete it. copy_n, not memcpy: an empty span may have no data at all.
  std::copy_n(held.data(), held_len, out);
  std::copy_n(in.data(), in.size(), out + held_len);
  return validate({out, held_len + in.size()}, last);
}

std::ptrdiff_t Decoder::Utf8::validate(std::span<const char> buf, bool last) {
  const base::Utf8Scan scan = base::scan_utf8(as_view(buf));
  if (scan.status == base::Utf8Status::kInvalid) return -1;
  // The bytes after the valid prefix are a well-formed but unfinished sequence, since an invalid
  // scan has already returned.
  held_len = buf.size() - scan.valid_len;
  if (held_len > 0) {
    if (last) return -1;
    // A well-formed unfinished sequence is shorter than the longest one.
    assert(held_len <= held.size());
    std::copy_n(buf.data() + scan.valid_len, held_len, held.data());
  }
  return static_cast<std::ptrdiff_t>(scan.valid_len);
}

std::ptrdiff_t Decoder::Utf16::decode(std::span<const char> in, char* out, bool last) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  char* dst = out;
  auto unit_of = [this](unsigned first, unsigned second) {
    return static_cast<char16_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
  };
  // Takes one code unit; false for an unpaired surrogate.
  auto take = [&](char16_t unit) {
    if (held_lead != 0) {
      if (!is_trail_surrogate(unit)) return false;
      dst = put_utf8(dst, combine_surrogates(held_lead, unit));
      held_lead = 0;
    } else if (is_lead_surrogate(unit)) {
      held_lead = unit;
    } else if (is_trail_surrogate(unit)) {
      return false;
    } else {
      dst = put_utf8(dst, unit);
    }
    return true;
  };
  std::size_t i = 0;
  // A byte left over from an odd-length input pairs with the first byte here: with little-endian
  // input "A\0B" then "\0", the first call writes "A" and holds 0x42, and the second forms unit
  // 0x0042.
  if (held_byte >= 0 && n > 0) {
    if (!take(unit_of(static_cast<unsigned>(held_byte), p[0]))) return -1;
    held_byte = -1;
    i = 1;
  }
  for (; i + 2 <= n; i += 2) {
    const char16_t unit = unit_of(p[i], p[i + 1]);
    // ASCII units skip take only when no lead surrogate waits, so a lead surrogate followed by
    // ASCII still fails in take.
    if (unit < 0x80 && held_lead == 0) {
      *dst++ = static_cast<char>(unit);
    } else if (!take(unit)) {
      return -1;
    }
  }
  if (i < n) held_byte = p[i];
  // An odd byte or a lead surrogate left at the end of the input is malformed.
  if (last && (held_byte >= 0 || held_lead != 0)) return -1;
  return dst - out;
}

std::ptrdiff_t Decoder::Replacement::decode(std::span<const char> in, char*, bool) {
  // Any non-empty input is malformed; empty input writes nothing.
  return in.empty() ? 0 : -1;
}

std::ptrdiff_t Decoder::SingleByte::decode(std::span<const char> in, char* out, bool) {
  char* dst = out;
  for (const char byte : in) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      *dst++ = byte;
      continue;
    }
    const char32_t c = table.code_points[b];
    // A zero in the table marks an unmapped byte, so no byte from 0x80 up can decode to U+0000;
    // bytes below 0x80 never reach the table.
    if (c == 0) return -1;
    dst = put_utf8(dst, c);
  }
  return dst - out;
}

}  // namespace transcode
