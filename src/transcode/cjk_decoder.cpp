#include "transcode/cjk_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transcode/utf8_writer.h"

namespace transcode {
namespace {

// Entries keep their UTF-8 in memory order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

using Byte = unsigned char;

// What decode_sequence answers besides a byte count.
constexpr std::ptrdiff_t kIncomplete = 0;
constexpr std::ptrdiff_t kMalformed = -1;

// gb18030's four-byte pointers of the supplementary planes, U+10000 to U+10FFFF.
constexpr std::uint32_t kFirstSupplementaryPointer = 189000;
constexpr std::uint32_t kLastSupplementaryPointer = 1237575;

// Copies the ASCII bytes from p on to dst, up to the first other byte or `end`. Whole blocks
// of 16 are stored before they are tested: the output has the room (3 bytes per input byte).
inline void copy_ascii(const Byte*& p, const Byte* end, char*& dst) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (high != 0) {
      const int ascii = std::countr_zero(high);
      p += ascii;
      dst += ascii;
      return;
    }
    p += 16;
    dst += 16;
  }
#endif
  while (p < end && *p < 0x80) *dst++ = static_cast<char>(*p++);
}

// Writes what the ending entry `entry` decodes to; false for kError.
inline bool put_entry(const CjkTables& tables, CjkEntry entry, char*& dst) {
  const std::uint32_t tag = cjk_tag(entry);
  if (tag - 1 < 3) {
    std::memcpy(dst, &entry, 4);
    dst += tag;
    return true;
  }
  if (tag != kLong) return false;
  const std::uint32_t payload = cjk_payload(entry);
  const std::size_t len = payload & 7;
  std::memcpy(dst, tables.long_utf8.data() + (payload >> 3), len);
  dst += len;
  return true;
}

// The rest of gb18030's four-byte form, whose first two bytes p[0] and p[1] are read.
inline std::ptrdiff_t decode_four_byte(const CjkTables& tables, const Byte* p, const Byte* end,
                                       char*& dst) {
  // Each byte is refused as soon as it arrives, as the reference does.
  if (end - p < 3) return kIncomplete;
  if (p[2] < 0x81 || p[2] > 0xFE) return kMalformed;
  if (end - p < 4) return kIncomplete;
  if (p[3] < 0x30 || p[3] > 0x39) return kMalformed;
  const std::uint32_t pointer = ((std::uint32_t{p[0]} - 0x81) * 10 + (p[1] - 0x30)) * 1260 +
                                (std::uint32_t{p[2]} - 0x81) * 10 + (p[3] - 0x30);
  if (pointer < tables.four_byte_bmp.size()) {
    return put_entry(tables, tables.four_byte_bmp[pointer], dst) ? 4 : kMalformed;
  }
  if (pointer < kFirstSupplementaryPointer || pointer > kLastSupplementaryPointer) {
    return kMalformed;
  }
  dst = put_utf8(dst, 0x10000 + pointer - kFirstSupplementaryPointer);
  return 4;
}

// Decodes the sequence that starts at p and writes its UTF-8 at dst; the bytes it takes, or
// kIncomplete when it runs past `end`, or kMalformed.
inline std::ptrdiff_t decode_sequence(const CjkTables& tables, const Byte* p, const Byte* end,
                                      char*& dst) {
  const CjkEntry* const entries = tables.entries.data();
  CjkEntry entry = entries[*p];
  std::ptrdiff_t len = 1;
  while (cjk_tag(entry) == kNext) {
    if (p + len == end) return kIncomplete;
    entry = entries[cjk_payload(entry) + p[len++]];
  }
  if (cjk_tag(entry) == kFourByte) return decode_four_byte(tables, p, end, dst);
  return put_entry(tables, entry, dst) ? len : kMalformed;
}

}  // namespace

std::ptrdiff_t CjkDecoder::decode(std::span<const char> in, char* out, bool last) {
  const auto* p = reinterpret_cast<const Byte*>(in.data());
  const Byte* const end = p + in.size();
  const CjkTables& tables = *tables_;
  const CjkEntry* const entries = tables.entries.data();
  char* dst = out;
  if (held_len_ > 0) {
    // Complete the sequence that the previous call ended in; no sequence is over 4 bytes.
    const std::size_t take = std::min(held_.size() - held_len_, in.size());
    std::array<Byte, 4> sequence = held_;
    std::copy_n(p, take, sequence.data() + held_len_);
    const std::ptrdiff_t n =
        decode_sequence(tables, sequence.data(), sequence.data() + held_len_ + take, dst);
    if (n == kMalformed) return -1;
    if (n == kIncomplete) {
      held_ = sequence;
      held_len_ += take;
      return last ? -1 : 0;
    }
    p += static_cast<std::size_t>(n) - held_len_;
    held_len_ = 0;
  }
  while (p < end) {
    if (*p < 0x80) {
      copy_ascii(p, end, dst);
      continue;
    }
    // Most characters take two bytes: those go without the general walk.
    const CjkEntry lead = entries[*p];
    if (cjk_tag(lead) == kNext && end - p >= 2) {
      const CjkEntry entry = entries[cjk_payload(lead) + p[1]];
      if (cjk_tag(entry) - 1 < 3) {
        std::memcpy(dst, &entry, 4);
        dst += cjk_tag(entry);
        p += 2;
        continue;
      }
    }
    const std::ptrdiff_t n = decode_sequence(tables, p, end, dst);
    if (n == kMalformed) return -1;
    if (n == kIncomplete) {
      held_len_ = static_cast<std::size_t>(end - p);
      std::copy(p, end, held_.data());
      if (last) return -1;
      break;
    }
    p += n;
  }
  return dst - out;
}

}  // namespace transcode
