/*
 * Checks copy_bytes and equal_bytes at every length from 0 to 40, which covers each word-size
 * branch and the library road past 32, and checks that ByteStack keeps its bytes in order through
 * growth and truncation.
 */
#include "splitter/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace splitter {
namespace {

// Every length around the word sizes, against the library's copy and comparison.
TEST(Bytes, CopiesAndComparesEveryShortLength) {
  const std::string src = "0123456789abcdefghijklmnopqrstuvwxyz!@#$%^&*()";
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string dst(48, '.');
    // The copy lands at offset 1 between dots, so a byte written outside the n copied would show
    // in the comparison.
    copy_bytes(dst.data() + 1, src.data(), n);
    std::string want = ".";
    want.append(src, 0, n).append(47 - n, '.');
    EXPECT_EQ(dst, want);
    EXPECT_TRUE(equal_bytes(dst.data() + 1, src.data(), n));
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = src.substr(0, n);
      // Changing each position in turn checks that the head and tail words together cover every
      // byte.
      other[i] = '-';
      EXPECT_FALSE(equal_bytes(other.data(), src.data(), n)) << "differs at " << i;
    }
  }
}

TEST(Bytes, ByteStackKeepsItsBytesAcrossGrowth) {
  ByteStack stack;
  std::string want;
  for (int i = 0; i < 300; ++i) {
    // The pieces total 5,334 bytes, so the stack grows from 256 through 8,192 bytes of capacity.
    const std::string piece(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
    stack.append(piece);
    want += piece;
  }
  ASSERT_EQ(stack.size(), want.size());
  EXPECT_EQ(stack.view(0, stack.size()), want);
  stack.truncate(10);
  stack.append("xyz");
  EXPECT_EQ(stack.view(0, stack.size()), want.substr(0, 10) + "xyz");
}

}  // namespace
}  // namespace splitter
