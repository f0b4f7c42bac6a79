#include "splitter/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace splitter {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
  char32_t cp;      // kInvalid for an ill-formed sequence
  std::size_t len;  // bytes taken: the sequence, or its maximal invalid prefix (at least 1)
};

// Decodes the sequence at `i` by the well-formed byte ranges of the Unicode Standard
// (table 3-7); an ill-formed one yields its maximal subpart, the unit that one U+FFFD
// replaces.
Decoded decode_at(std::string_view s, std::size_t i) {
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
    return {kInvalid, 1};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {kInvalid, k};
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {kInvalid, k};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {cp, k};
}

// Index of the first byte at or after `i` that is not ASCII, 8 bytes at a time.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

constexpr std::array<char32_t, 17> kWhiteSpaceAboveAscii = {
    0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
};

bool is_white_space_cp(char32_t cp) {
  if (cp < 0x80) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  return cp == 0x205F || cp == 0x3000 ||
         std::find(kWhiteSpaceAboveAscii.begin(), kWhiteSpaceAboveAscii.end(), cp) !=
             kWhiteSpaceAboveAscii.end();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = skip_ascii(bytes, 0); i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.cp == kInvalid) return false;
    i = skip_ascii(bytes, i + d.len);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t run_end = skip_ascii(bytes, i);
    out.append(bytes.substr(i, run_end - i));
    i = run_end;
    if (i == bytes.size()) break;
    const Decoded d = decode_at(bytes, i);
    if (d.cp == kInvalid) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

bool is_white_space(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.cp == kInvalid || !is_white_space_cp(d.cp)) return false;
    i += d.len;
  }
  return true;
}

}  // namespace splitter
