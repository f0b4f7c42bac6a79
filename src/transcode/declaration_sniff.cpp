/*
 * Finds the first occurrence of "encoding", in any ASCII case, within the first 512 bytes that is
 * followed by optional blanks, "=", optional blanks and a quoted non-empty label; any failing step
 * moves the scan on to the next byte.
 */
#include "transcode/declaration_sniff.h"

#include <algorithm>
#include <cstddef>

#include "base/ascii.h"
#include "base/utf8.h"

namespace transcode {
namespace {

constexpr std::size_t kWindow = 512;
constexpr std::string_view kWord = "encoding";

}  // namespace

std::optional<std::string> sniff_declared_encoding(std::string_view head) {
  if (head.size() < kWord.size() + 1) return std::nullopt;
  const std::string_view window = head.substr(0, std::min(head.size(), kWindow));
  const std::size_t n = window.size();
  // At least one byte must follow the word, so a word ending at the window's end is never tried.
  for (std::size_t i = 0; i + kWord.size() < n; ++i) {
    if (!base::equals_ascii_folded(window.substr(i, kWord.size()), kWord)) continue;
    std::size_t j = i + kWord.size();
    while (j < n && base::is_ascii_whitespace(window[j])) ++j;
    if (j >= n || window[j] != '=' || j == n - 1) continue;
    ++j;
    while (j < n && base::is_ascii_whitespace(window[j])) ++j;
    if (j >= n || j == n - 1) continue;
    const char quote = window[j];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t start = j + 1;
    const std::size_t end = window.find(quote, start);
    // Only the same kind of quote as the opening one closes the label; an empty label resumes the
    // scan.
    if (end == std::string_view::npos || end == start) continue;
    return base::to_utf8_lossy(window.substr(start, end - start));
  }
  return std::nullopt;
}

bool declares_non_utf8(std::string_view head) {
  const auto label = sniff_declared_encoding(head);
  return label && !base::equals_ascii_folded(*label, "utf-8");
}

}  // namespace transcode
