#include "base/utf8.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bounds of the second byte of a sequence, which carry the rules against overlongs,
// surrogates and code points above U+10FFFF (the Unicode Standard's table of well-formed
// byte sequences); the bytes after it are plain continuation bytes.
struct SecondByteRange {
  unsigned char low, high;
};

constexpr SecondByteRange second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {0x80, 0xBF};
  }
}

// One sequence at `i`, a sequence boundary below n: the index after it, or an error status.
struct Step {
  Utf8Status status;  // kValid when the sequence is complete and well-formed
  std::size_t next;
};

// Checks the 16 bytes at `p` (with the 3 bytes before them, which end a checked region at a
// sequence boundary or inside a sequence whose lead is among them) for the common case:
// every continuation byte stands exactly where a lead before it asks for one, and no byte
// is one whose sequence needs more than that structure check (C0, C1, E0, ED, F0 and above).
// False sends the bytes to the one-sequence-at-a-time path.
inline bool block_is_plain_utf8(const unsigned char* p) {
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i bytes = load(p);
  // A continuation byte is wanted after a lead of at least C0, two after one of at least E0,
  // three after one of at least F0; a saturating subtraction is non-zero exactly there.
  const __m128i wanted =
      _mm_or_si128(_mm_or_si128(_mm_subs_epu8(load(p - 1), _mm_set1_epi8(char(0xBF))),
                                _mm_subs_epu8(load(p - 2), _mm_set1_epi8(char(0xDF)))),
                   _mm_subs_epu8(load(p - 3), _mm_set1_epi8(char(0xEF))));
  const __m128i is_wanted =
      _mm_xor_si128(_mm_cmpeq_epi8(wanted, _mm_setzero_si128()), _mm_set1_epi8(char(0xFF)));
  const __m128i is_continuation =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xC0))), _mm_set1_epi8(char(0x80)));
  // F0 and above: a saturating subtraction of EF leaves them non-zero, so the comparison
  // with zero is false there (the mask is inverted below).
  const __m128i below_f0 =
      _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(char(0xEF))), _mm_setzero_si128());
  const __m128i c0_c1 =
      _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(char(0xFE))), _mm_set1_epi8(char(0xC0)));
  const __m128i e0_ed = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE0))),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xED))));
  const __m128i bad =
      _mm_or_si128(_mm_xor_si128(is_wanted, is_continuation), _mm_or_si128(c0_c1, e0_ed));
  return _mm_movemask_epi8(bad) == 0 && _mm_movemask_epi8(below_f0) == 0xFFFF;
}

Step scan_sequence(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned char lead = p[i];
  if (lead < 0x80) return {Utf8Status::kValid, i + 1};
  // Most non-ASCII text here is CJK: three-byte sequences whose lead puts no limit on the
  // second byte.
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 3 <= n && is_continuation(p[i + 1]) &&
      is_continuation(p[i + 2])) {
    return {Utf8Status::kValid, i + 3};
  }
  const std::size_t len = utf8_sequence_length(lead);
  if (len == 0) return {Utf8Status::kInvalid, i};
  const SecondByteRange second = second_byte_range(lead);
  const std::size_t available = n - i;
  // Check every byte that is present, so that a cut-off sequence is reported as incomplete
  // only when what there is of it is well-formed.
  if (available >= 2 && (p[i + 1] < second.low || p[i + 1] > second.high)) {
    return {Utf8Status::kInvalid, i};
  }
  for (std::size_t k = 2; k < len && k < available; ++k) {
    if (!is_continuation(p[i + k])) return {Utf8Status::kInvalid, i};
  }
  if (available < len) return {Utf8Status::kIncompleteAtEnd, i};
  return {Utf8Status::kValid, i + len};
}

}  // namespace

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Utf8Scan scan_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (;;) {
    // Fast path: 16 bytes at a time, ASCII and CJK alike, once 3 checked bytes stand before.
    if (i >= 3 && i + 16 <= n && block_is_plain_utf8(p + i)) {
      do {
        i += 16;
      } while (i + 16 <= n && block_is_plain_utf8(p + i));
      // The blocks may end inside a sequence: go back to its lead, the last byte before i
      // that is no continuation byte, which the blocks proved to start a sequence.
      std::size_t lead = i - 1;
      while (lead > i - 4 && is_continuation(p[lead])) --lead;
      i = lead;
    }
    // Slow path, one sequence at a time, past the block that stopped the fast path.
    const std::size_t until = std::min(n, std::max<std::size_t>(i, 3) + 16);
    while (i < until) {
      const Step step = scan_sequence(p, n, i);
      if (step.status != Utf8Status::kValid) return {step.status, i};
      i = step.next;
    }
    if (i >= n) return {Utf8Status::kValid, n};
  }
}

Utf8Status check_utf8(std::string_view bytes) { return scan_utf8(bytes).status; }

std::string to_utf8_lossy(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  while (!bytes.empty()) {
    const Utf8Scan scan = scan_utf8(bytes);
    text.append(bytes.substr(0, scan.valid_len));
    bytes.remove_prefix(scan.valid_len);
    if (bytes.empty()) break;
    // The maximal part of a sequence that is well-formed so far becomes one U+FFFD.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t len = utf8_sequence_length(lead);
    std::size_t part = 1;
    if (len > 1) {
      const SecondByteRange second = second_byte_range(lead);
      if (part < bytes.size() && static_cast<unsigned char>(bytes[part]) >= second.low &&
          static_cast<unsigned char>(bytes[part]) <= second.high) {
        ++part;
        while (part < len && part < bytes.size() &&
               is_continuation(static_cast<unsigned char>(bytes[part]))) {
          ++part;
        }
      }
    }
    text.append(kReplacement);
    bytes.remove_prefix(part);
  }
  return text;
}

Utf8Char decode_utf8_at(std::string_view s, std::size_t i) {
  // The well-formed byte ranges of the Unicode Standard (table 3-7); an ill-formed sequence
  // yields its maximal subpart, the unit that one U+FFFD replaces.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kInvalidCodePoint, 1};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {kInvalidCodePoint, k};
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kInvalidCodePoint, k};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, k};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_white_space_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, i);
    if (c.cp == kInvalidCodePoint || !is_white_space(c.cp)) return false;
    i += c.len;
  }
  return true;
}

}  // namespace base
