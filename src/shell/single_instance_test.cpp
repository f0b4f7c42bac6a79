/*
 * Tests the single-instance machinery: the one-line JSON encoding of a forwarded start (its
 * arguments and working folder), the LineReader that collects such a line from socket chunks, the
 * choice and checks of the instance folder, and claiming that folder. The claim tests go through
 * real socket files under a per-process temporary root. The first claim returns a listener. A
 * later claim connects and writes its encoded start, and receive_line polls, accepts and reads
 * that line back. InstanceFolderTest creates and removes the root around each test, so no instance
 * folder outlives it.
 */
#include "shell/single_instance.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace shell {
namespace {

// Each case must encode to exactly one line ending in a line feed and decode back to an equal
// start. Line feeds, quotes and backslashes inside arguments or the folder therefore have to be
// escaped by the encoder.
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
    // find returns the first line feed, so a result of size() - 1 means the terminator is the only
    // one; an unescaped "a\nb" would fail here.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
    const auto back = decode_forwarded_start(line);
    // ASSERT ends the case before *back is read from a failed result; error() is streamed only
    // when the assertion fails.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.start);
  }
}

// A 0xFF byte cannot appear in UTF-8, so after the round trip the decodable "a" stays and the bad
// byte becomes the three-byte replacement character.
TEST(ForwardedStartTest, InvalidUtf8BecomesReplacementCharacter) {
  const auto back = decode_forwarded_start(encode_forwarded_start({{"a\xff"}, "/"}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->args.at(0), "a\xEF\xBF\xBD");
}

// Each line breaks one rule of the format, and the exact error text for that rule is pinned.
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

// feed reports kMore until a line feed arrives, and text after the line feed ("rest") is not part
// of line(). finish() accepts an unterminated tail as the line. kMaxForwardedLine bytes without a
// line feed are still kMore, one more byte gives kTooLong, and finish keeps that state.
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
  // Waits up to 5 seconds for the forwarding start to connect. A failed accept becomes a marker
  // text, so the caller's comparison shows it instead of crashing.
  pollfd pending{listener.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 5000), 1);
  const auto fd = accept_same_user(listener.fd());
  if (!fd) return "(no connection)";
  LineReader reader;
  char buffer[256];
  // Reads in 256-byte chunks until the reader stops, the peer closes (n == 0) or read fails; in
  // the last two cases finish() turns whatever was collected into the line.
  for (;;) {
    pollfd readable{*fd, POLLIN, 0};
    ::poll(&readable, 1, 5000);
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n <= 0) {
      reader.finish();
      break;
    }
    // kDone and kTooLong both stop reading.
    if (reader.feed({buffer, static_cast<std::size_t>(n)}) != LineReader::State::kMore) break;
  }
  ::close(*fd);
  return reader.line();
}

// A folder of its own under the test's temporary folder, removed at the end.
class InstanceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes that share TempDir apart.
    // remove_all first clears anything left under the same name before the folder is created
    // afresh.
    root_ = std::filesystem::path(::testing::TempDir()) /
            fmt::format("single_instance_test.{}", ::getpid());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The folder of instance `name` under this test's root, with no runtime folder.
  std::string folder(std::string_view name) {
    // A null runtime folder makes instance_folder fall back to a name-uid folder under root_. On
    // failure the test is marked failed and an empty path is returned.
    auto got = instance_folder(name, nullptr, root_.string());
    EXPECT_TRUE(got) << got.error();
    return got.value_or("");
  }

  std::filesystem::path root_;
};

// Builds one situation per case: a private runtime folder, one open to others, and, in the
// folder's place under root_, a world-open folder, a symlink and a regular file. The folder owned
// by another user needs chown, so it is built and checked only when running as root.
TEST_F(InstanceFolderTest, UsesAPrivateRuntimeFolderElseAPrivateFolderOfItsOwn) {
  const std::string uid = std::to_string(::getuid());
  const auto make = [this](std::string_view name, std::filesystem::perms perms) {
    const auto path = root_ / name;
    std::filesystem::create_directory(path);
    std::filesystem::permissions(path, perms);
    return path.string();
  };
  using std::filesystem::perms;
  const std::string runtime = make("runtime", perms::owner_all);
  const std::string shared_runtime = make("shared-runtime", perms::owner_all | perms::others_all);
  make("open-" + uid, perms::all);
  std::filesystem::create_directory_symlink(runtime, root_ / ("link-" + uid));
  std::ofstream(root_ / ("file-" + uid)) << "x";
  std::string others;
  if (::geteuid() == 0) {
    others = make("others-" + uid, perms::owner_all);
    EXPECT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  }

  struct Case {
    std::string_view name;
    std::string instance;
    const char* runtime_dir;
    std::string want;  // the folder, or the failure text
  };
  const std::string r = root_.string();
  // For example, instance "b" with no runtime folder expects root + "/b-" + uid. A relative
  // runtime folder and one open to others give the same fallback.
  const Case cases[] = {
      {"runtime folder", "a", runtime.c_str(), runtime + "/a"},
      {"no runtime folder", "b", nullptr, r + "/b-" + uid},
      {"relative runtime folder", "c", "run/user", r + "/c-" + uid},
      {"runtime folder open to others", "d", shared_runtime.c_str(), r + "/d-" + uid},
      {"folder open to others", "open", nullptr,
       "single instance: the folder " + r + "/open-" + uid + " is open to others (mode 777)"},
      {"link in the folder's place", "link", nullptr,
       "single instance: " + r + "/link-" + uid + " is a link or a file, not a folder"},
      {"file in the folder's place", "file", nullptr,
       "single instance: " + r + "/file-" + uid + " is a link or a file, not a folder"},
      {"name with a slash", "a/b", nullptr,
       "single instance: the instance name \"a/b\" is not a plain file name"},
      {"empty name", "", nullptr,
       "single instance: the instance name \"\" is not a plain file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = instance_folder(c.instance, c.runtime_dir, r);
    // Success paths and failure texts are compared against the same want string.
    EXPECT_EQ(got ? *got : got.error(), c.want);
    if (got) {
      // A created folder must have mode 700, and a second call must return the same path rather
      // than fail on the existing folder.
      EXPECT_EQ(std::filesystem::status(*got).permissions(), perms::owner_all);
      EXPECT_EQ(instance_folder(c.instance, c.runtime_dir, r), got) << "an existing one is kept";
    }
  }
  if (!others.empty()) {
    const auto got = instance_folder("others", nullptr, r);
    EXPECT_EQ(got ? *got : got.error(),
              "single instance: the folder " + others + " belongs to another user");
  }
}

TEST_F(InstanceFolderTest, FirstClaimListensLaterClaimsForwardAndALeftSocketIsReplaced) {
  const std::string place = folder("claim");
  const ForwardedStart second{{"quarrow", "--x"}, "/work"};
  {
    // The result's value is an optional listener: present means this call holds the folder, empty
    // means the start was forwarded to the holder.
    auto first = claim_instance(place, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value()) << "the first claim holds the folder";

    auto later = claim_instance(place, second);
    ASSERT_TRUE(later) << later.error();
    EXPECT_FALSE(later->has_value()) << "a later claim forwards";
    // receive_line returns the line without its terminator, so the expected text drops the
    // encoder's trailing line feed.
    std::string want = encode_forwarded_start(second);
    want.pop_back();
    EXPECT_EQ(receive_line(**first), want);
  }
  // The holder is gone and left its socket file behind, as a killed process does: the next
  // start is the first again.
  ASSERT_TRUE(std::filesystem::is_socket(place + "/socket"));
  // Nobody answers on the left socket, so this claim must take the folder over and listen itself.
  auto again = claim_instance(place, {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->has_value());
}

// hold_instance_if_free takes the folder only when it has no holder, and forwards nothing when it
// is held.
TEST_F(InstanceFolderTest, HoldsAFreeFolderAndLeavesAHeldOneAlone) {
  const std::string place = folder("hold");
  auto held = hold_instance_if_free(place);
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(held->has_value()) << "a free folder is held";

  auto again = hold_instance_if_free(place);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->has_value()) << "a held folder is not taken";
  // The second hold made no connection, so accepting on the holder's socket must report none.
  EXPECT_FALSE(accept_same_user((*held)->fd())) << "nothing is forwarded to the holder";

  // The holder serves later starts like a first claim.
  auto later = claim_instance(place, {{"quarrow"}, "/"});
  ASSERT_TRUE(later) << later.error();
  EXPECT_FALSE(later->has_value());
}

}  // namespace
}  // namespace shell
