#include "splitter/counting_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace splitter {
namespace {

// Records what it is given; each call takes at most `step` bytes, and the calls follow a
// script: 'i' = interrupted, '0' = accepts nothing, 'e' = fails, anything else = accepts.
class ScriptedSink final : public base::ByteWriter {
 public:
  ScriptedSink(std::string* out, std::size_t step, std::string script)
      : out_(out), step_(step), script_(std::move(script)) {}

  base::IoResult<std::size_t> write(std::span<const char> src) override {
    const char step = call_ < script_.size() ? script_[call_] : '.';
    ++call_;
    if (step == 'i') return std::unexpected(base::IoError{base::IoErrorKind::kInterrupted, "intr"});
    if (step == 'e') return std::unexpected(base::IoError{base::IoErrorKind::kOther, "disk full"});
    if (step == '0') return 0;
    const std::size_t n = std::min(src.size(), step_);
    out_->append(src.data(), n);
    return n;
  }

 private:
  std::string* out_;
  std::size_t step_;
  std::string script_;
  std::size_t call_ = 0;
};

TEST(CountingWriter, CountsAcceptedBytesAndKeepsTheirOrder) {
  std::string out;
  {
    CountingWriter w(std::make_unique<ScriptedSink>(&out, 10'000, "i.i."));
    const std::string big(CountingWriter::kBufferSize + 5, 'b');
    ASSERT_TRUE(w.write_all("abc"));
    EXPECT_EQ(w.written(), 3u);
    EXPECT_EQ(out, "");             // still buffered
    ASSERT_TRUE(w.write_all(big));  // empties the buffer, then goes straight to the sink
    ASSERT_TRUE(w.write_all(std::string(CountingWriter::kBufferSize - 1, 'c')));
    ASSERT_TRUE(w.write_all("d"));
    EXPECT_EQ(w.written(), 3 + big.size() + CountingWriter::kBufferSize);
    ASSERT_TRUE(w.flush());
    EXPECT_EQ(out, "abc" + big + std::string(CountingWriter::kBufferSize - 1, 'c') + "d");
    ASSERT_TRUE(w.write_all("tail"));
  }
  EXPECT_TRUE(out.ends_with("dtail"));  // the destructor flushed
}

TEST(CountingWriter, ReportsSinkFailuresAndKeepsEarlierBytesCounted) {
  struct Case {
    std::string_view name, script;
    base::IoErrorKind kind;
    std::string_view message;
  };
  const Case cases[] = {
      {"error", "..e", base::IoErrorKind::kOther, "disk full"},
      {"write zero", "..0", base::IoErrorKind::kWriteZero, "the output accepted no byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    CountingWriter w(std::make_unique<ScriptedSink>(&out, 40'000, std::string(c.script)));
    // A write of three buffers goes to the sink directly, 40,000 bytes per call.
    const std::string big(3 * CountingWriter::kBufferSize, 'x');
    auto r = w.write_all(big);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(w.written(), 80'000u);
    EXPECT_EQ(out.size(), 80'000u);
  }
}

TEST(CountingWriter, FailedFlushKeepsTheUnwrittenBytes) {
  std::string out;
  CountingWriter w(std::make_unique<ScriptedSink>(&out, 2, ".e"));
  ASSERT_TRUE(w.write_all("abcdef"));
  auto r = w.flush();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk full");
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(out, "abcdef");
}

// The bound keeps the reserving road (and the room it offers) from passing it, wherever the
// buffer stands; write_all is not bounded.
TEST(CountingWriter, ReservesOnlyUpToItsBound) {
  std::string out;
  CountingWriter w(std::make_unique<ScriptedSink>(&out, SIZE_MAX, ""));
  EXPECT_EQ(w.room(), CountingWriter::kBufferSize);
  w.set_bound(10);
  EXPECT_EQ(w.room(), 10u);
  ASSERT_NE(w.reserve(4), nullptr);
  EXPECT_EQ(w.room(), 6u);
  EXPECT_EQ(w.reserve(7), nullptr);
  EXPECT_EQ(w.written(), 4u);
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(w.room(), 6u);  // emptying the buffer does not move the bound
  ASSERT_TRUE(w.write_all("0123456789"));
  EXPECT_EQ(w.written(), 14u);
  EXPECT_EQ(w.room(), 0u);
  EXPECT_EQ(w.reserve(1), nullptr);
  w.set_bound(CountingWriter::kBufferSize * 2);
  EXPECT_EQ(w.room(), CountingWriter::kBufferSize - 10);  // the buffer holds 10 bytes
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(w.room(), CountingWriter::kBufferSize);
  EXPECT_EQ(out.size(), 14u);
}

}  // namespace
}  // namespace splitter
