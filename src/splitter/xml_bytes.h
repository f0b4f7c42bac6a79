// The byte sets that the XML reader's scanners stop at, each defined once, and the two forms
// that are derived from each definition: the class table of the event path (advance() and
// its scanners, a byte at a time) and the SSE2 lane predicates of skim() (16 bytes at a
// time). Nothing here reads a token.
//
// Instruction set: SSE2 and nothing newer. Every x86-64 processor has it, so it is used
// without a check at run time; a build for a target without it fails here.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/ascii.h"

#ifndef __SSE2__
#error "the XML reader's scanners need SSE2"
#endif

namespace splitter {

// A set of byte values, built at compile time; a named constant of this type is the one
// definition from which a class table entry and a lane predicate are derived. Templates take
// the constant by reference: GCC 12 mangles a value of this type without its leading false
// entries, so two different sets passed by value could get one symbol.
struct ByteSet {
  std::array<bool, 256> members{};

  [[nodiscard]] constexpr bool contains(char c) const {
    return members[static_cast<unsigned char>(c)];
  }
};

// The bytes listed in `listed`.
consteval ByteSet bytes_of(std::string_view listed) {
  ByteSet set;
  for (const char c : listed) set.members[static_cast<unsigned char>(c)] = true;
  return set;
}

// The bytes that `accepts` is true for.
consteval ByteSet bytes_where(bool (*accepts)(char)) {
  ByteSet set;
  for (unsigned b = 0; b < 256; ++b) set.members[b] = accepts(static_cast<char>(b));
  return set;
}

// Every byte from `first` to `last`, both included.
consteval ByteSet bytes_from_to(unsigned char first, unsigned char last) {
  ByteSet set;
  for (unsigned b = first; b <= last; ++b) set.members[b] = true;
  return set;
}

consteval ByteSet operator|(const ByteSet& a, const ByteSet& b) {
  ByteSet set;
  for (unsigned i = 0; i < 256; ++i) set.members[i] = a.members[i] || b.members[i];
  return set;
}

// The one byte of a set that has exactly one, for memchr.
consteval char sole_byte(const ByteSet& set) {
  int found = -1;
  for (int b = 0; b < 256; ++b) {
    if (!set.members[static_cast<std::size_t>(b)]) continue;
    if (found >= 0) throw "the set has more than one byte";
    found = b;
  }
  if (found < 0) throw "the set is empty";
  return static_cast<char>(found);
}

// XML white space: blank, tab, CR, LF.
inline constexpr ByteSet kSpaceBytes = bytes_where(base::is_xml_space);
// The bytes that end an element name in a start or empty-element tag.
inline constexpr ByteSet kStartNameEndBytes = kSpaceBytes | bytes_of("/>");
// The bytes that end an element name in an end tag.
inline constexpr ByteSet kEndNameEndBytes = kSpaceBytes | bytes_of(">");
// A quote or ">" in the attributes of a tag: the ">" closes the tag unless it is quoted.
inline constexpr ByteSet kTagStopBytes = bytes_of("\"'>");
// The "<" that ends text.
inline constexpr ByteSet kTextEndBytes = bytes_of("<");
// The control bytes below the blank.
inline constexpr ByteSet kControlBytes = bytes_from_to(0x00, 0x1F);
// What skim() searches for after a start tag's "<": the name's end and every control byte,
// so that one unsigned comparison finds all the bytes up to the blank. A control byte other
// than white space belongs to the name as the event path reads it; skim() leaves such a name
// to advance().
inline constexpr ByteSet kSkimNameEndBytes = kStartNameEndBytes | kControlBytes;
// The line feeds that the reader counts lines by.
inline constexpr ByteSet kLineFeedBytes = bytes_of("\n");
// UTF-8 continuation bytes (10xxxxxx): every other byte begins a character.
inline constexpr ByteSet kContinuationBytes = bytes_from_to(0x80, 0xBF);

// Classes of the event path's table: each is one of the sets above.
enum ByteClass : std::uint8_t {
  kSpace = 1,         // kSpaceBytes
  kStartNameEnd = 2,  // kStartNameEndBytes
  kEndNameEnd = 4,    // kEndNameEndBytes
  kTagStop = 8,       // kTagStopBytes
};

// The classes of each byte, for the event path.
inline constexpr std::array<std::uint8_t, 256> kClass = [] {
  constexpr std::pair<ByteClass, ByteSet> kSets[] = {{kSpace, kSpaceBytes},
                                                     {kStartNameEnd, kStartNameEndBytes},
                                                     {kEndNameEnd, kEndNameEndBytes},
                                                     {kTagStop, kTagStopBytes}};
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (const auto& [cls, set] : kSets) {
      if (set.members[b]) table[b] = static_cast<std::uint8_t>(table[b] | cls);
    }
  }
  return table;
}();

// True when `c` is in one of the classes in `cls`.
inline bool has_class(char c, ByteClass cls) {
  return (kClass[static_cast<unsigned char>(c)] & cls) != 0;
}

// The union of the classes of the bytes in [from, to), four independent lookups at a time.
inline unsigned classes_in(const char* from, const char* to) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  for (; to - from >= 4; from += 4) {
    a |= kClass[static_cast<unsigned char>(from[0])];
    b |= kClass[static_cast<unsigned char>(from[1])];
    c |= kClass[static_cast<unsigned char>(from[2])];
    d |= kClass[static_cast<unsigned char>(from[3])];
  }
  for (; from < to; ++from) a |= kClass[static_cast<unsigned char>(*from)];
  return a | b | c | d;
}

namespace xml_bytes_detail {

// How a lane predicate finds a set: the run of bytes from 0x00 (unsigned minimum and
// compare, when it holds two or more), the run from 0x80 (one signed compare), and one
// compare for each byte outside both.
struct LanePlan {
  static constexpr std::size_t kMaxSingles = 8;
  bool low_run = false;
  unsigned char low_last = 0;
  bool high_run = false;
  unsigned char high_last = 0;
  std::array<unsigned char, kMaxSingles> singles{};
  std::size_t count = 0;
};

consteval LanePlan lane_plan(const ByteSet& set) {
  LanePlan plan;
  unsigned low_end = 0;  // one past the run from 0x00
  while (low_end < 256 && set.members[low_end]) ++low_end;
  if (low_end >= 2) {
    plan.low_run = true;
    plan.low_last = static_cast<unsigned char>(low_end - 1);
  } else {
    low_end = 0;
  }
  unsigned high_end = 0x80;  // one past the run from 0x80
  if (low_end <= 0x80) {
    while (high_end < 256 && set.members[high_end]) ++high_end;
    if (high_end > 0x80) {
      plan.high_run = true;
      plan.high_last = static_cast<unsigned char>(high_end - 1);
    }
  }
  for (unsigned b = 0; b < 256; ++b) {
    if (!set.members[b] || b < low_end || (plan.high_run && b >= 0x80 && b < high_end)) continue;
    // A lane predicate stays a few compares per 16 bytes.
    if (plan.count == LanePlan::kMaxSingles) throw "the set needs too many compares";
    plan.singles[plan.count++] = static_cast<unsigned char>(b);
  }
  return plan;
}

template <const ByteSet& Set>
inline constexpr LanePlan kLanePlan = lane_plan(Set);

}  // namespace xml_bytes_detail

// The lanes of `b` that hold `c`, as all ones.
inline __m128i lanes_equal(__m128i b, char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); }

// The lanes of `b` that hold a byte of `Set`, as all ones.
template <const ByteSet& Set>
inline __m128i lanes_in(__m128i b) {
  static constexpr xml_bytes_detail::LanePlan kPlan = xml_bytes_detail::kLanePlan<Set>;
  __m128i match = _mm_setzero_si128();
  if constexpr (kPlan.low_run) {
    // min(b, last) == b holds for the bytes up to `last`, read unsigned.
    match = _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(static_cast<char>(kPlan.low_last))), b);
  }
  if constexpr (kPlan.high_run) {
    // Read signed, the bytes from 0x80 to `last` are those below last + 1 (0 for 0xFF).
    const __m128i above = _mm_set1_epi8(static_cast<char>((kPlan.high_last + 1) & 0xFF));
    match = _mm_or_si128(match, _mm_cmpgt_epi8(above, b));
  }
  const auto add_singles = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((match = _mm_or_si128(match, lanes_equal(b, static_cast<char>(kPlan.singles[I])))), ...);
  };
  add_singles(std::make_index_sequence<kPlan.count>{});
  return match;
}

// True when `c` is in `Set`, by the compares of its lane predicate: a compare or two where the
// set is a run and a byte or two, instead of a table lookup.
template <const ByteSet& Set>
inline bool byte_in(char c) {
  static constexpr xml_bytes_detail::LanePlan kPlan = xml_bytes_detail::kLanePlan<Set>;
  const auto b = static_cast<unsigned char>(c);
  bool in = false;
  if constexpr (kPlan.low_run) in = b <= kPlan.low_last;
  if constexpr (kPlan.high_run) {
    // One signed compare, as in the lanes.
    in = in || static_cast<signed char>(b) <= static_cast<signed char>(kPlan.high_last);
  }
  const auto add_singles = [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((in = in || b == kPlan.singles[I]), ...);
  };
  add_singles(std::make_index_sequence<kPlan.count>{});
  return in;
}

// The first byte from `p` on whose 16-byte lane `match` marks. The caller makes sure that a
// marked byte stands before the loads leave its memory.
template <class Match>
inline const char* find_first(const char* p, Match match) {
  for (;; p += 16) {
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
}

// The first `c` from `p` on, as find_first finds it.
inline const char* find_byte(const char* p, char c) {
  return find_first(p, [c](__m128i b) { return lanes_equal(b, c); });
}

// How many of the bytes in [p, p + n) are in `Set`, 64 bytes a step. Each byte lane of the
// four sums counts up to 255 steps before the lanes are added up.
template <const ByteSet& Set>
inline std::uint64_t count_bytes(const char* p, std::size_t n) {
  auto match_at = [&](std::size_t i) {
    return lanes_in<Set>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  };
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (n - i >= 64) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    const std::size_t steps = std::min<std::size_t>((n - i) / 64, 255);
    for (std::size_t k = 0; k < steps; ++k, i += 64) {
      a = _mm_sub_epi8(a, match_at(i));
      b = _mm_sub_epi8(b, match_at(i + 16));
      c = _mm_sub_epi8(c, match_at(i + 32));
      d = _mm_sub_epi8(d, match_at(i + 48));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums = _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)),
                                       _mm_add_epi64(_mm_sad_epu8(c, zero), _mm_sad_epu8(d, zero)));
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  for (; i < n; ++i) count += byte_in<Set>(p[i]) ? 1u : 0u;
  return count;
}

}  // namespace splitter
