// The decoder of the legacy multi-byte encodings that have tables (cjk_tables.h): bytes
// straight to UTF-8 through the tables' automaton, ASCII runs copied 16 bytes at a time. It
// answers as the ICU-based decoder does, call by call; it does no byte-order marks.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "transcode/cjk_tables.h"

namespace transcode {

class CjkDecoder {
 public:
  // An empty decoder, to be replaced by one with tables before use.
  CjkDecoder() = default;
  // A decoder over `tables`, which must outlive it.
  explicit CjkDecoder(const CjkTables* tables) : tables_(tables) {}

  // Decodes `in`, after the bytes held back from the previous call, into `out`, which has room
  // for 3 bytes per input byte plus 16 (bytes past the returned count may be overwritten).
  // Returns the bytes written, always whole characters, or -1 for malformed input; a sequence
  // cut by the end of `in` is held for the next call, and is malformed when `last` is true.
  std::ptrdiff_t decode(std::span<const char> in, char* out, bool last);

 private:
  const CjkTables* tables_ = nullptr;
  std::array<unsigned char, 4> held_{};
  std::size_t held_len_ = 0;
};

}  // namespace transcode
