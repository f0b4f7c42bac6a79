#include "splitter/name_stack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace splitter {
namespace {

// Random pushes and pops, with runs deep enough that the names move out to the file and back
// many times over, read the same innermost names and depths as a plain list of them.
TEST(NameStack, GivesTheNamesOfAPlainListWhileMovingThemOutAndBack) {
  std::mt19937 rng(17);
  for (std::size_t memory : {std::size_t{256}, std::size_t{4096}, NameStack::kMemoryBytes}) {
    SCOPED_TRACE(memory);
    NameStack stack(memory);
    std::vector<std::string> reference;
    std::uniform_int_distribution<int> length(0, 60);
    // Long climbs and descents, so that the stack crosses its memory many times both ways.
    for (int round = 0; round < 40; ++round) {
      const bool deep = round % 2 == 0;
      const int steps = std::uniform_int_distribution<int>(1, 3000)(rng);
      for (int i = 0; i < steps; ++i) {
        const bool push = reference.empty() || (deep ? rng() % 4 != 0 : rng() % 4 == 0);
        if (push) {
          std::string name(static_cast<std::size_t>(length(rng)), 'a');
          for (char& c : name) c = static_cast<char>('a' + rng() % 26);
          if (i % 500 == 0) name.assign(120, 'L');
          ASSERT_TRUE(stack.push(name)) << stack.error();
          reference.push_back(name);
        } else {
          ASSERT_TRUE(stack.pop()) << stack.error();
          reference.pop_back();
        }
        ASSERT_EQ(stack.depth(), reference.size());
        if (!reference.empty()) {
          ASSERT_EQ(stack.innermost(), reference.back());
        }
      }
    }
    while (!reference.empty()) {
      ASSERT_EQ(stack.innermost(), reference.back());
      ASSERT_TRUE(stack.pop()) << stack.error();
      reference.pop_back();
    }
    EXPECT_TRUE(stack.empty());
  }
}

// Memory stays at the budget however deep the stack grows: pushing a million names through a
// 4 KiB stack keeps a few KiB in memory.
TEST(NameStack, HoldsNoMoreThanItsBudgetInMemory) {
  NameStack stack(4096);
  for (int i = 0; i < 1'000'000; ++i) ASSERT_TRUE(stack.push("n" + std::to_string(i % 1000)));
  EXPECT_LE(stack.bytes_in_memory(), 4096u + NameStack::kMaxName);
  EXPECT_EQ(stack.innermost(), "n999");
  for (int i = 1'000'000; i-- > 0;) {
    ASSERT_EQ(stack.innermost(), "n" + std::to_string(i % 1000));
    ASSERT_TRUE(stack.pop());
  }
}

// Without a place for the file, the push that would move names out fails with the system's
// reason, and the stack says so.
TEST(NameStack, ReportsAFileThatCannotBeMade) {
  const char* saved = std::getenv("TMPDIR");
  const std::string old = saved ? saved : "";
  ::setenv("TMPDIR", "/nonexistent-folder-for-names", 1);
  NameStack stack(256);
  bool pushed = true;
  for (int i = 0; i < 100 && pushed; ++i) pushed = stack.push("name");
  EXPECT_FALSE(pushed);
  EXPECT_EQ(stack.error(), "无法创建存放打开的元素名的临时文件：No such file or directory");
  if (saved) {
    ::setenv("TMPDIR", old.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace splitter
