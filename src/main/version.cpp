#include "main/version.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"

namespace app {
namespace {

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// True when bytes[start..] is exactly one well-formed White_Space character.
bool is_white_space_at(std::string_view text, std::size_t start) {
  const base::Utf8Char c = base::decode_utf8_at(text, start);
  return c.cp != base::kInvalidCodePoint && start + c.len == text.size() &&
         base::is_white_space(c.cp);
}

// Removes White_Space code points from both ends; bytes that do not decode end the trimming.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const base::Utf8Char c = base::decode_utf8_at(text, 0);
    if (c.cp == base::kInvalidCodePoint || !base::is_white_space(c.cp)) break;
    text.remove_prefix(c.len);
  }
  while (!text.empty()) {
    // The last code point starts at the last byte that is not a continuation byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    if (!is_white_space_at(text, start)) break;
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
