#include "shell/single_instance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

namespace shell {
namespace {

TEST(ForwardedStartTest, LineRoundTripsAnyArguments) {
  struct Case {
    std::string_view name;
    ForwardedStart start;
  };
  const Case cases[] = {
      {"none", {{}, "/"}},
      {"plain", {{"quarrow", "/data/a.xml"}, "/home/u"}},
      {"line feed and quote", {{"a\nb", "c\"d\\"}, "/tmp/x\ny"}},
      {"non-ASCII", {{"/数据/总账.xml"}, "/数据"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = encode_forwarded_start(c.start);
    ASSERT_TRUE(line.ends_with('\n'));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    const auto back = decode_forwarded_start(line);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.start);
  }
}

TEST(ForwardedStartTest, InvalidUtf8BecomesReplacementCharacter) {
  const auto back = decode_forwarded_start(encode_forwarded_start({{"a\xff"}, "/"}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->args.at(0), "a\xEF\xBF\xBD");
}

TEST(ForwardedStartTest, MalformedLinesAreRefused) {
  struct Case {
    std::string_view line, want;
  };
  const Case cases[] = {
      {"", "forwarded start: not JSON"},
      {"[1]", "forwarded start: not a JSON object"},
      {R"({"cwd":"/"})", "forwarded start: \"args\" is not an array"},
      {R"({"args":[]})", "forwarded start: \"cwd\" is not a string"},
      {R"({"args":[1],"cwd":"/"})", "forwarded start: an argument is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = decode_forwarded_start(c.line);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

TEST(LineReaderTest, CollectsUpToLineFeedAcrossChunks) {
  LineReader reader;
  EXPECT_EQ(reader.feed("ab"), LineReader::State::kMore);
  EXPECT_EQ(reader.feed("c\nrest"), LineReader::State::kDone);
  EXPECT_EQ(reader.line(), "abc");

  LineReader unterminated;
  EXPECT_EQ(unterminated.feed("xy"), LineReader::State::kMore);
  EXPECT_EQ(unterminated.finish(), LineReader::State::kDone);
  EXPECT_EQ(unterminated.line(), "xy");

  LineReader huge;
  EXPECT_EQ(huge.feed(std::string(kMaxForwardedLine, 'a')), LineReader::State::kMore);
  EXPECT_EQ(huge.feed("b"), LineReader::State::kTooLong);
  EXPECT_EQ(huge.finish(), LineReader::State::kTooLong);
}

// Reads the one line that a later start forwarded to listener.
std::string receive_line(const InstanceListener& listener) {
  pollfd pending{listener.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 5000), 1);
  const auto fd = accept_same_user(listener.fd());
  if (!fd) return "(no connection)";
  LineReader reader;
  char buffer[256];
  for (;;) {
    pollfd readable{*fd, POLLIN, 0};
    ::poll(&readable, 1, 5000);
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n <= 0) {
      reader.finish();
      break;
    }
    if (reader.feed({buffer, static_cast<std::size_t>(n)}) != LineReader::State::kMore) break;
  }
  ::close(*fd);
  return reader.line();
}

TEST(ClaimInstanceTest, FirstClaimListensLaterClaimsForwardAndNameIsFreedOnClose) {
  const std::string name = fmt::format("quarrow-test.{}", ::getpid());
  const ForwardedStart second{{"quarrow", "--x"}, "/work"};
  {
    auto first = claim_instance(name, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value()) << "the first claim holds the name";

    auto later = claim_instance(name, second);
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->has_value()) << "a later claim forwards";
    std::string want = encode_forwarded_start(second);
    want.pop_back();
    EXPECT_EQ(receive_line(**first), want);
  }
  // The holder is gone: the next start is the first again, with no stale lock in the way.
  auto again = claim_instance(name, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->has_value());
}

TEST(HoldInstanceTest, HoldsAFreeNameAndLeavesAHeldOneAlone) {
  const std::string name = fmt::format("quarrow-test-hold.{}", ::getpid());
  auto held = hold_instance_if_free(name);
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(held->has_value()) << "a free name is held";

  auto again = hold_instance_if_free(name);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->has_value()) << "a held name is not taken";
  EXPECT_FALSE(accept_same_user((*held)->fd())) << "nothing is forwarded to the holder";

  // The holder serves later starts like a first claim.
  auto later = claim_instance(name, {{"quarrow"}, "/"});
  ASSERT_TRUE(later) << later.error();
  EXPECT_FALSE(later->has_value());
}

}  // namespace
}  // namespace shell
