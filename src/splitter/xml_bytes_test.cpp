#include "splitter/xml_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace splitter {
namespace {

// Sets that the reader does not use, for the other branches of the lane predicates'
// derivation: a lone 0x00, runs from 0x00 and from 0x80 together, a run up to 0xFF, a run
// that takes in the listed byte after it, every byte, the most single bytes.
constexpr ByteSet kZeroByte = bytes_of(std::string_view("\0", 1));
constexpr ByteSet kBothRuns = bytes_from_to(0x00, 0x10) | bytes_from_to(0x80, 0x81) | bytes_of("A");
constexpr ByteSet kHighHalf = bytes_from_to(0x80, 0xFF);
constexpr ByteSet kRunAndNext = bytes_from_to(0x00, 0x05) | bytes_of("\x06\x7F\x80\xFF");
constexpr ByteSet kEveryByte = bytes_from_to(0x00, 0xFF);
constexpr ByteSet kEightBytes = bytes_of("\x01\x09\"/<>\x7F\xFE");

// 256 bytes, 0x00 to 0xFF, and a tail for the loads and the searches that run past them.
struct AllBytes {
  alignas(16) std::array<unsigned char, 256 + 64> bytes{};
  AllBytes() {
    for (unsigned b = 0; b < 256; ++b) bytes[b] = static_cast<unsigned char>(b);
  }
  [[nodiscard]] const char* at(std::size_t i) const {
    return reinterpret_cast<const char*>(bytes.data()) + i;
  }
};

// The bytes that `lanes` marks, over sixteen lanes that cover all 256 values.
std::vector<bool> marked(__m128i (*lanes)(__m128i)) {
  const AllBytes all;
  std::vector<bool> out(256);
  for (std::size_t block = 0; block < 256; block += 16) {
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(all.at(block))))));
    for (std::size_t lane = 0; lane < 16; ++lane) out[block + lane] = ((mask >> lane) & 1) != 0;
  }
  return out;
}

struct SetCase {
  std::string_view name;
  const ByteSet& set;
  __m128i (*lanes)(__m128i);
  bool (*scalar)(char);
  std::uint64_t (*count)(const char*, std::size_t);
  unsigned cls;  // its class in the event path's table, 0 for none
};

template <const ByteSet& Set>
constexpr SetCase set_case(std::string_view name, unsigned cls = 0) {
  return {name, Set, lanes_in<Set>, byte_in<Set>, count_bytes<Set>, cls};
}

const SetCase kSetCases[] = {
    set_case<kSpaceBytes>("space", kSpace),
    set_case<kStartNameEndBytes>("start name end", kStartNameEnd),
    set_case<kEndNameEndBytes>("end name end", kEndNameEnd),
    set_case<kTagStopBytes>("tag stop", kTagStop),
    set_case<kTextEndBytes>("text end"),
    set_case<kControlBytes>("control"),
    set_case<kSkimNameEndBytes>("skim name end"),
    set_case<kLineFeedBytes>("line feed"),
    set_case<kContinuationBytes>("continuation"),
    set_case<kZeroByte>("zero byte"),
    set_case<kBothRuns>("both runs"),
    set_case<kHighHalf>("high half"),
    set_case<kRunAndNext>("run and next"),
    set_case<kEveryByte>("every byte"),
    set_case<kEightBytes>("eight bytes"),
};

// For every set, its class in the table, its lane predicate and its scalar predicate agree
// with its definition on each of the 256 byte values.
TEST(XmlBytes, TableAndLanePredicatesAgreeOnEveryByte) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    const std::vector<bool> lanes = marked(c.lanes);
    for (unsigned b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const char byte = static_cast<char>(b);
      const bool want = c.set.contains(byte);
      EXPECT_EQ(lanes[b], want);
      EXPECT_EQ(c.scalar(byte), want);
      if (c.cls != 0) {
        EXPECT_EQ(has_class(byte, static_cast<ByteClass>(c.cls)), want);
      }
    }
  }
  // The table holds no class that no set gives.
  for (unsigned b = 0; b < 256; ++b) {
    unsigned classes = 0;
    for (const SetCase& c : kSetCases) classes |= c.set.contains(static_cast<char>(b)) ? c.cls : 0;
    EXPECT_EQ(kClass[b], classes) << b;
  }
}

// The searches that skim() runs: the first byte of a set from each place on, and the count
// of its bytes in every prefix and in a run long enough to add up the lanes' sums on the
// way; and the search for one given byte.
TEST(XmlBytes, SearchesAndCountsFindEveryByteOfTheSet) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    AllBytes all;
    std::size_t last = 0;
    for (unsigned b = 0; b < 256; ++b) last = c.set.contains(static_cast<char>(b)) ? b : last;
    // The searches from past the last member end in the tail, which repeats it.
    for (std::size_t i = 256; i < all.bytes.size(); ++i) all.bytes[i] = all.bytes[last];
    std::uint64_t before = 0;
    for (std::size_t from = 0; from <= 256; ++from) {
      std::size_t want = from;
      while (want < 256 && !c.set.contains(static_cast<char>(want))) ++want;
      const char* found = find_first(all.at(from), c.lanes);
      ASSERT_EQ(found - all.at(0), static_cast<std::ptrdiff_t>(want)) << from;
      ASSERT_EQ(c.count(all.at(0), from), before) << from;
      before += from < 256 && c.set.contains(static_cast<char>(from)) ? 1u : 0u;
    }
    std::string repeated;
    for (std::size_t i = 0; i < 300; ++i) repeated.append(all.at(i % 7), 256 - i % 7);
    std::uint64_t want = 0;
    for (const char byte : repeated) want += c.set.contains(byte) ? 1u : 0u;
    EXPECT_EQ(c.count(repeated.data(), repeated.size()), want);
  }
  // The search for the quote that closes a value: every byte, from each place before it.
  const AllBytes all;
  for (std::size_t c = 0; c < 256; ++c) {
    for (std::size_t from = 0; from <= c; ++from) {
      ASSERT_EQ(find_byte(all.at(from), static_cast<char>(c)), all.at(c)) << from;
    }
  }
}

// skim()'s search for a start tag's name end finds what the event path ends the name at and
// every control byte besides; of those, it leaves to the event path exactly the control
// bytes that are not white space.
TEST(XmlBytes, SkimNameEndIsTheStartNameEndAndTheControlBytes) {
  const std::vector<bool> skim = marked(lanes_in<kSkimNameEndBytes>);
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char byte = static_cast<char>(b);
    const bool control = b < 0x20;
    EXPECT_EQ(skim[b], has_class(byte, kStartNameEnd) || control);
    EXPECT_EQ(byte_in<kControlBytes>(byte) && !has_class(byte, kStartNameEnd),
              control && !base::is_xml_space(byte));
  }
}

}  // namespace
}  // namespace splitter
