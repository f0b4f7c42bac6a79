#include "base/read_ahead.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace base {
namespace {

// A reader shaped like a decoder: it reads "chunks" of its script and hands out one chunk's
// bytes a call, holding the rest for the next calls; a chunk counts its raw size when it is
// read. A chunk may yield nothing (the reader then goes on to the next one in the same
// call), be an interruption, or fail with a given kind.
class ChunkReader final : public ByteReader {
 public:
  struct Chunk {
    std::string bytes;
    std::uint64_t raw = 0;
    std::optional<IoErrorKind> error;
  };

  ChunkReader(std::vector<Chunk> script, ReadAhead::Counter count)
      : script_(std::move(script)), count_(std::move(count)) {}

  IoResult<std::size_t> read(std::span<char> dst) override {
    while (pos_ == held_.size()) {
      if (next_ == script_.size()) return 0;
      const Chunk& chunk = script_[next_++];
      count_->fetch_add(chunk.raw);
      if (chunk.error) return std::unexpected(IoError{*chunk.error, fmt::format("e{}", next_)});
      held_ = chunk.bytes;
      pos_ = 0;
    }
    const std::size_t n = std::min(dst.size(), held_.size() - pos_);
    held_.copy(dst.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::vector<Chunk> script_;
  ReadAhead::Counter count_;
  std::size_t next_ = 0;
  std::string held_;
  std::size_t pos_ = 0;
};

std::string describe(const IoResult<std::size_t>& r, std::span<const char> dst,
                     std::uint64_t count) {
  if (!r)
    return fmt::format("error {} {} @{}", static_cast<int>(r.error().kind), r.error().message,
                       count);
  return fmt::format("{} '{}' @{}", *r, std::string_view(dst.data(), *r), count);
}

// Over random scripts and random sizes of the caller's reads, the reader read ahead gives
// every call the result, and leaves the counter at the value, of the reader read directly.
TEST(ReadAhead, GivesWhatTheReaderGivesAtEveryCall) {
  constexpr std::size_t kReadSize = 64;
  std::mt19937 rng(11);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<ChunkReader::Chunk> script;
    const std::size_t chunks = pick(30);
    for (std::size_t i = 0; i < chunks; ++i) {
      ChunkReader::Chunk chunk;
      chunk.raw = pick(100);
      switch (pick(12)) {
        case 0:
          chunk.error = IoErrorKind::kInterrupted;
          break;
        case 1:
          if (pick(3) == 0)
            chunk.error = round % 2 ? IoErrorKind::kInvalidData : IoErrorKind::kOther;
          break;
        case 2:
          break;  // yields nothing
        default:
          chunk.bytes = std::string(1 + pick(kReadSize), static_cast<char>('a' + i % 26));
          break;
      }
      script.push_back(std::move(chunk));
    }
    auto direct_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    ChunkReader direct(script, direct_count);
    auto inner_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto ahead = ReadAhead::start(std::make_unique<ChunkReader>(script, inner_count), inner_count,
                                  count, kReadSize);
    SCOPED_TRACE(fmt::format("round {}", round));
    std::string last;
    for (int call = 0; last.empty(); ++call) {
      std::vector<char> a(1 + pick(2 * kReadSize)), b(a.size());
      const auto want = direct.read(a);
      const auto got = ahead->read(b);
      ASSERT_EQ(describe(got, b, *count), describe(want, a, *direct_count)) << "call " << call;
      if (!want ? want.error().kind != IoErrorKind::kInterrupted : *want == 0) {
        last = describe(got, b, *count);
      }
    }
    // The end, or the error that ended the reading, again.
    for (int call = 0; call < 3; ++call) {
      std::vector<char> b(1 + pick(2 * kReadSize));
      const auto got = ahead->read(b);
      EXPECT_EQ(describe(got, b, *count), last);
    }
  }
}

// A reader dropped in the middle stops its thread at once, whatever it had read ahead.
TEST(ReadAhead, StopsWhenDroppedEarly) {
  for (const std::size_t taken : {0u, 1u, 10u}) {
    std::vector<ChunkReader::Chunk> script(10000, {std::string(64, 'x'), 64, {}});
    auto inner_count = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto ahead = ReadAhead::start(std::make_unique<ChunkReader>(script, inner_count), inner_count,
                                  count, 64);
    std::vector<char> buf(64);
    for (std::size_t i = 0; i < taken; ++i) ASSERT_EQ(ahead->read(buf).value_or(0), 64u);
    EXPECT_EQ(*count, 64 * taken);
    ahead.reset();
    // It read no further than its slots ahead of the caller.
    EXPECT_LE(*inner_count, 64 * (taken + (ReadAhead::kSlots + 1) * ReadAhead::kReadsPerSlot));
  }
}

}  // namespace
}  // namespace base
