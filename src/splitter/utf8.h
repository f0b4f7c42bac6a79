// UTF-8 checks that the split needs on text outside the root and on names: validity, the
// lossy repair of invalid sequences, and the Unicode White_Space property. No decoding of
// other encodings here.
#pragma once

#include <string>
#include <string_view>

namespace splitter {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values over U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subsequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// True when `bytes` is valid UTF-8 made only of White_Space characters (U+3000 among them);
// true for empty text.
[[nodiscard]] bool is_white_space(std::string_view bytes);

}  // namespace splitter
