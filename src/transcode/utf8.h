// Strict UTF-8 validation (no overlongs, no surrogates, nothing above U+10FFFF) with an ASCII
// fast path. It checks bytes and, for short texts only, repairs them; it never converts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace transcode {

enum class Utf8Status {
  kValid,             // every byte belongs to a complete, well-formed sequence
  kIncompleteAtEnd,   // well-formed except that the last sequence is cut off by the end
  kInvalid,           // some byte sequence is malformed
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

}  // namespace transcode
