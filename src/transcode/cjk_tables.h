// The byte automata of the standard's legacy multi-byte encodings (gb18030 and GBK, Big5,
// EUC-KR, Shift_JIS, EUC-JP), with every mapping taken from the ICU-based decoder at first
// use, for the table decoder of cjk_decoder.h. Decodes nothing itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transcode/encoding.h"

namespace transcode {

// What one byte does in one state of an automaton, packed in 32 bits: the tag in the top
// byte, its payload in the other three.
//   kError    the byte is malformed here
//   1, 2, 3   the sequence ends and decodes to that many UTF-8 bytes, held in the low bytes
//             in memory order (the decoder stores the entry as it is and keeps `tag` bytes)
//   kLong     the sequence ends and decodes to the UTF-8 bytes of long_utf8 at offset
//             payload >> 3, payload & 7 of them (a supplementary character, or two)
//   kNext     the sequence goes on: the next byte is looked up at entries[payload]
//   kFourByte gb18030: a second byte 0x30..0x39, the sequence takes two bytes more
using CjkEntry = std::uint32_t;

inline constexpr std::uint32_t kError = 0;
inline constexpr std::uint32_t kLong = 4;
inline constexpr std::uint32_t kNext = 5;
inline constexpr std::uint32_t kFourByte = 6;

constexpr std::uint32_t cjk_tag(CjkEntry entry) { return entry >> 24; }
constexpr std::uint32_t cjk_payload(CjkEntry entry) { return entry & 0xFFFFFF; }
constexpr CjkEntry cjk_entry(std::uint32_t tag, std::uint32_t payload) {
  return tag << 24 | payload;
}

struct CjkTables {
  // States of 256 entries each; the first byte of a sequence is looked up in the first one.
  std::vector<CjkEntry> entries;
  std::string long_utf8;
  // gb18030's four-byte codes of pointers 0 to 39419 (the Basic Multilingual Plane), as
  // entries that end the sequence or kError.
  std::vector<CjkEntry> four_byte_bmp;
};

// Whether the table decoder serves `encoding`.
bool has_cjk_tables(Encoding encoding);

// The tables of `encoding`, built once per process on first use from the ICU-based decoder
// and kept to its end; thread-safe. nullptr for an encoding without tables, or when that
// decoder's answers do not fit the standard's byte layout that the tables rest on (its
// decoder then stays in use).
const CjkTables* cjk_tables(Encoding encoding);

}  // namespace transcode
