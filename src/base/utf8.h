// Strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF): validation with an ASCII
// fast path, repair of short texts, one-character decoding and the Unicode White_Space
// property. It never converts between encodings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

enum class Utf8Status {
  kValid,            // every byte belongs to a complete, well-formed sequence
  kIncompleteAtEnd,  // well-formed except that the last sequence is cut off by the end
  kInvalid,          // some byte sequence is malformed
};

struct Utf8Scan {
  Utf8Status status = Utf8Status::kValid;
  // Length of the longest prefix made of complete, well-formed sequences. For
  // kIncompleteAtEnd the bytes after it are the start of a sequence that more input may
  // complete; for kInvalid the malformed sequence begins there.
  std::size_t valid_len = 0;
};

// Scans `bytes` as UTF-8.
Utf8Scan scan_utf8(std::string_view bytes);

// The status of `bytes` as UTF-8 (scan_utf8 without the position).
Utf8Status check_utf8(std::string_view bytes);

// `bytes` as text: valid sequences kept, each maximal ill-formed part replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Length of the sequence that `lead` starts: 1 to 4, or 0 for a byte that cannot start one.
std::size_t utf8_sequence_length(unsigned char lead);

// One decoded character: its code point, or kInvalidCodePoint for an ill-formed sequence, and
// the bytes it takes (the sequence, or its maximal ill-formed part: at least 1).
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
struct Utf8Char {
  char32_t cp;
  std::size_t len;
};

// Decodes the character that starts at bytes[i] (i < bytes.size()).
Utf8Char decode_utf8_at(std::string_view bytes, std::size_t i);

// True for the code points with the Unicode White_Space property (U+3000 among them).
bool is_white_space(char32_t cp);

// True when `bytes` is valid UTF-8 made only of White_Space characters; true for empty text.
bool is_white_space_text(std::string_view bytes);

}  // namespace base
