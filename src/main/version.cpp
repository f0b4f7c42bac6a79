#include "main/version.h"

#include <algorithm>
#include <limits>

namespace app {
namespace {

// The code points with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes `bytes` when it is exactly one well-formed UTF-8 sequence.
std::optional<char32_t> decode_one(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    length = 1, c = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (bytes.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!is_continuation(b)) return std::nullopt;
    c = (c << 6) | (b & 0x3Fu);
  }
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

// Length of the UTF-8 sequence that a lead byte announces (1 for anything else).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Removes White_Space code points from both ends; bytes that do not decode end the trimming.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto length = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    const auto c = decode_one(text.substr(0, length));
    if (!c || !is_white_space(*c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const auto c = decode_one(text.substr(start));
    if (!c || !is_white_space(*c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// One component: optional blanks around, an optional "+", then ASCII digits within u64.
std::optional<std::uint64_t> parse_component(std::string_view piece) {
  piece = trim_white_space(piece);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char ch : piece) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);

  const auto first_stop = text.find('.');
  if (first_stop == std::string_view::npos) return std::nullopt;
  const auto second_stop = text.find('.', first_stop + 1);
  if (second_stop == std::string_view::npos) return std::nullopt;
  // Whatever follows a third full stop is not examined.
  const auto third_stop = text.find('.', second_stop + 1);

  const auto major = parse_component(text.substr(0, first_stop));
  const auto minor = parse_component(text.substr(first_stop + 1, second_stop - first_stop - 1));
  const auto patch = parse_component(text.substr(
      second_stop + 1, third_stop == std::string_view::npos ? std::string_view::npos
                                                            : third_stop - second_stop - 1));
  if (!major || !minor || !patch) return std::nullopt;
  return Version{*major, *minor, *patch};
}

}  // namespace app
