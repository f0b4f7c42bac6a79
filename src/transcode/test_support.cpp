/*
 * Renders UTF-8 as space-separated U+XXXX code points, and serves a string's bytes through reads
 * that can be capped in size, counted, and made to fail at a set point.
 */
#include "transcode/test_support.h"

#include <fmt/format.h>

#include <algorithm>

namespace transcode::testing {

std::string code_points(std::string_view utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The lead byte keeps 7 - len bits, so E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t c = len == 1 ? lead : lead & (0x7Fu >> len);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (!text.empty()) text += ' ';
    text += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    i += len;
  }
  return text;
}

base::IoResult<std::size_t> FakeFile::read(std::span<char> dst) {
  ++*calls_;
  if (pos_ >= fail_at_) return std::unexpected(error_);
  // Capping n at fail_at_ - pos_ still hands out the bytes before the failure point, and the next
  // call fails; once data_ is used up, n is 0, which signals the end.
  const std::size_t n = std::min({dst.size(), step_, data_.size() - pos_, fail_at_ - pos_});
  data_.copy(dst.data(), n, pos_);
  pos_ += n;
  return n;
}

}  // namespace transcode::testing
