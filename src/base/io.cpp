/*
 * Builds the whole-input helpers as loops over ByteReader::read. Both call again on kInterrupted,
 * stop at the first other error, and treat a read of 0 as the end.
 */
#include "base/io.h"

#include <array>

namespace base {

IoResult<std::size_t> read_to_end(ByteReader& reader, std::vector<char>& out) {
  std::array<char, 16384> chunk;
  std::size_t total = 0;
  for (;;) {
    auto n = reader.read(chunk);
    if (!n) {
      if (n.error().kind == IoErrorKind::kInterrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) return total;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
    total += *n;
  }
}

// An empty dst returns 0 without reading.
IoResult<std::size_t> read_full(ByteReader& reader, std::span<char> dst) {
  std::size_t filled = 0;
  while (filled < dst.size()) {
    auto n = reader.read(dst.subspan(filled));
    if (!n) {
      if (n.error().kind == IoErrorKind::kInterrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    // When the input ends early, the short count is the answer, not an error.
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

}  // namespace base
