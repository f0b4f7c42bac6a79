#include "transcode/utf8.h"

#include <cstdint>
#include <cstring>

namespace transcode {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool all_ascii(const unsigned char* p, std::size_t n) {
  std::uint64_t a, b;
  if (n == 16) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & kHighBits) == 0;
  }
  std::memcpy(&a, p, 8);
  return (a & kHighBits) == 0;
}

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bounds of the second byte of a sequence, which carry the rules against overlongs,
// surrogates and code points above U+10FFFF (the Unicode Standard's table of well-formed
// byte sequences); the bytes after it are plain continuation bytes.
struct SecondByteRange {
  unsigned char low, high;
};

constexpr SecondByteRange second_byte_range(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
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
    // Fast path: skip ASCII 16 bytes at a time, then 8, then the few left before a
    // non-ASCII byte.
    while (i + 16 <= n && all_ascii(p + i, 16)) i += 16;
    if (i + 8 <= n && all_ascii(p + i, 8)) i += 8;
    while (i < n && p[i] < 0x80) ++i;
    if (i >= n) return {Utf8Status::kValid, n};
    // Slow path, one sequence at a time until ASCII follows.
    while (i < n && p[i] >= 0x80) {
      const unsigned char lead = p[i];
      // Most non-ASCII text here is CJK: three-byte sequences whose lead puts no limit on
      // the second byte.
      if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 3 <= n &&
          is_continuation(p[i + 1]) && is_continuation(p[i + 2])) {
        i += 3;
        continue;
      }
      const std::size_t len = utf8_sequence_length(lead);
      if (len == 0) return {Utf8Status::kInvalid, i};
      const SecondByteRange second = second_byte_range(lead);
      const std::size_t available = n - i;
      // Check every byte that is present, so that a cut-off sequence is reported as
      // incomplete only when what there is of it is well-formed.
      if (available >= 2 && (p[i + 1] < second.low || p[i + 1] > second.high)) {
        return {Utf8Status::kInvalid, i};
      }
      for (std::size_t k = 2; k < len && k < available; ++k) {
        if (!is_continuation(p[i + k])) return {Utf8Status::kInvalid, i};
      }
      if (available < len) return {Utf8Status::kIncompleteAtEnd, i};
      i += len;
    }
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

}  // namespace transcode
