#include "transcode/transcode_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "transcode/test_support.h"
#include "transcode/utf8_writer.h"

namespace transcode {
namespace {

using testing::FakeFile;
using namespace std::string_literals;

constexpr std::size_t kChunk = TranscodeReader::kInBufSize;

TranscodeReader::Counter new_counter() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// Reads everything in reads of `read_size` bytes; the text, or "error: " and the message.
std::string drain(base::ByteReader& reader, std::size_t read_size = 4096) {
  std::string text;
  std::string buf(read_size, '\0');
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return "error: " + n.error().message;
    if (*n == 0) return text;
    text.append(buf.data(), *n);
  }
}

std::unique_ptr<TranscodeReader> utf8_reader(const TranscodeReader::Counter& counter,
                                             std::string data, std::size_t step = SIZE_MAX) {
  return TranscodeReader::new_utf8(counter, std::make_unique<FakeFile>(std::move(data), step));
}

TEST(TranscodeReader, ServesUtf8WithoutItsMarkAndCountsEveryRawByte) {
  struct Case {
    std::string name, input, want;
  };
  const std::string long_ascii(3 * kChunk + 5, 'x');
  const Case cases[] = {
      {"empty file", "", ""},
      {"mark alone", "\xEF\xBB\xBF", ""},
      {"text after the mark", "\xEF\xBB\xBF<a>\xE4\xB8\xAD</a>", "<a>\xE4\xB8\xAD</a>"},
      {"no mark", "<a/>", "<a/>"},
      {"UTF-16LE by its mark", "\xFF\xFE<\0a\0/\0>\0"s, "<a/>"},
      {"UTF-16BE by its mark", "\xFE\xFF\0<\0a\0/\0>"s, "<a/>"},
      {"several chunks", long_ascii, long_ascii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t step : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(step);
      auto counter = new_counter();
      auto reader = utf8_reader(counter, c.input, step);
      EXPECT_EQ(drain(*reader), c.want);
      EXPECT_EQ(counter->load(), c.input.size());
    }
  }
}

TEST(TranscodeReader, CompletesASequenceCutByTheChunkBoundaryFromTheNextChunk) {
  const std::string input = std::string(kChunk - 1, 'a') + "\xE4\xB8\xAD" + "b";
  auto reader = utf8_reader(new_counter(), input);
  std::string buf(2 * kChunk, '\0');
  // The first chunk holds back the two bytes of the cut character.
  auto first = reader->read(buf);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, kChunk - 1);
  auto second = reader->read(buf);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::string(buf.data(), *second),
            "\xE4\xB8\xAD"
            "b");
}

TEST(TranscodeReader, RefusesUndecodableInputWithItsMessage) {
  struct Case {
    std::string name, input;
    Encoding encoding;
    std::string served_before_failure;
  };
  const std::string chunk_a(kChunk, 'a');
  const Case cases[] = {
      // The cut sequence shows only when the end is reached, after the text before it.
      {"cut sequence at the end", "ab\xE4\xB8", Encoding::kUtf8, "ab"},
      {"odd UTF-16 byte count", "a\0b"s, Encoding::kUtf16Le, "a"},
      {"unpaired surrogate",
       "\x3D\xD8"
       "a\0"s,
       Encoding::kUtf16Le, ""},
      {"invalid byte in the first chunk",
       "ab\xFF"
       "cd",
       Encoding::kUtf8, ""},
      {"invalid byte in the second chunk", chunk_a + "b\xC0\xAF", Encoding::kUtf8, chunk_a},
      {"GBK byte FF", "\xD6\xD0\xFF", Encoding::kGbk, ""},
      {"replacement encoding", "<a/>", Encoding::kReplacement, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto counter = new_counter();
    auto reader =
        *TranscodeReader::with_encoding(counter, std::make_unique<FakeFile>(c.input), c.encoding);
    std::string served;
    std::string buf(4096, '\0');
    base::IoResult<std::size_t> n;
    while ((n = reader->read(buf)) && *n > 0) served.append(buf.data(), *n);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().kind, base::IoErrorKind::kInvalidData);
    EXPECT_EQ(n.error().message, kUndecodableInputMessage);
    EXPECT_EQ(served, c.served_before_failure);
    // The counter keeps the bytes of the chunk that failed to decode.
    EXPECT_EQ(counter->load(), c.input.size());
    // Later calls keep refusing instead of reporting a clean end.
    auto again = reader->read(buf);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, kUndecodableInputMessage);
  }
}

TEST(TranscodeReader, PassesFileReadFailuresThroughAndKeepsTheCount) {
  const base::IoError failure{base::IoErrorKind::kOther, "Input/output error"};
  auto counter = new_counter();
  auto file =
      std::make_unique<FakeFile>(std::string(3 * kChunk, 'a'), SIZE_MAX, kChunk + 10, failure);
  auto reader = TranscodeReader::new_utf8(counter, std::move(file));
  std::string buf(4 * kChunk, '\0');
  ASSERT_EQ(reader->read(buf), kChunk);
  ASSERT_EQ(reader->read(buf), 10u);
  auto n = reader->read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind, failure.kind);
  EXPECT_EQ(n.error().message, failure.message);
  EXPECT_EQ(counter->load(), kChunk + 10);
}

TEST(TranscodeReader, AnEmptyReadLosesNothing) {
  auto reader = utf8_reader(new_counter(), "abc");
  std::string buf(2, '\0');
  ASSERT_EQ(reader->read(buf), 2u);
  ASSERT_EQ(reader->read(std::span<char>()), 0u);
  EXPECT_EQ(drain(*reader), "c");
}

TEST(TranscodeReader, ReadsNothingFromTheFileAfterTheEnd) {
  auto counter = new_counter();
  auto file = std::make_unique<FakeFile>(
      "\xEF\xBB\xBF"
      "abc");
  const auto calls = file->call_counter();
  auto reader = TranscodeReader::new_utf8(counter, std::move(file));
  EXPECT_EQ(drain(*reader), "abc");
  const std::size_t calls_at_end = *calls;
  std::string buf(16, '\0');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader->read(buf), 0u);
  EXPECT_EQ(*calls, calls_at_end);
  EXPECT_EQ(counter->load(), 6u);
}

TEST(TranscodeReader, DecodesAGbkExportFromDiskToUtf8) {
  const std::filesystem::path dir = QUARROW_TESTDATA_DIR "/transcode";
  auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  auto file = base::File::open_for_read(dir / "gbk_export.xml");
  ASSERT_TRUE(file) << file.error();
  auto counter = new_counter();
  auto reader = TranscodeReader::with_encoding(
      counter, std::make_unique<base::File>(std::move(*file)), Encoding::kGbk);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(drain(**reader, 5), slurp(dir / "gbk_export.utf8.xml"));
  EXPECT_EQ(counter->load(), std::filesystem::file_size(dir / "gbk_export.xml"));
}

// The reader as it was before UTF-8 was checked in place: every chunk is decoded into a
// buffer of its own and copied out of it. The reference of the differential tests below.
class CopyingReader final : public base::ByteReader {
 public:
  CopyingReader(Decoder decoder, TranscodeReader::Counter bytes_read,
                std::unique_ptr<base::ByteReader> file)
      : decoder_(std::move(decoder)), bytes_read_(std::move(bytes_read)), file_(std::move(file)) {}

  base::IoResult<std::size_t> read(std::span<char> dst) override {
    for (;;) {
      if (out_pos_ < out_end_) {
        const std::size_t n = std::min(dst.size(), out_end_ - out_pos_);
        std::copy_n(out_buf_.data() + out_pos_, n, dst.data());
        out_pos_ += n;
        return n;
      }
      if (undecodable_) return std::unexpected(undecodable());
      if (eof_) return 0;
      for (;;) {
        auto k = file_->read(in_buf_);
        if (!k) return std::unexpected(std::move(k.error()));
        bytes_read_->fetch_add(*k);
        if (*k == 0) eof_ = true;
        const DecodeResult decoded = decoder_.decode({in_buf_.data(), *k}, out_buf_, eof_);
        out_pos_ = 0;
        out_end_ = decoded.malformed ? 0 : decoded.written;
        if (decoded.malformed) {
          undecodable_ = true;
          return std::unexpected(undecodable());
        }
        if (out_end_ > 0) break;
        if (eof_) return 0;
      }
    }
  }

 private:
  static base::IoError undecodable() {
    return {base::IoErrorKind::kInvalidData, std::string(kUndecodableInputMessage)};
  }

  Decoder decoder_;
  TranscodeReader::Counter bytes_read_;
  std::unique_ptr<base::ByteReader> file_;
  std::array<char, TranscodeReader::kInBufSize> in_buf_{};
  std::array<char, TranscodeReader::kOutBufSize> out_buf_{};
  std::size_t out_pos_ = 0, out_end_ = 0;
  bool eof_ = false, undecodable_ = false;
};

// The two ways the job can build a UTF-8 reader, with the decoder the reference starts from.
struct Utf8Factory {
  std::string_view name;
  std::unique_ptr<TranscodeReader> (*make)(TranscodeReader::Counter,
                                           std::unique_ptr<base::ByteReader>);
  Decoder (*reference_decoder)();
};
const Utf8Factory kUtf8Factories[] = {
    {"new_utf8", TranscodeReader::new_utf8, Decoder::utf8_with_bom_sniffing},
    {"with_encoding UTF-8",
     [](TranscodeReader::Counter counter, std::unique_ptr<base::ByteReader> file) {
       return std::move(*TranscodeReader::with_encoding(counter, std::move(file), Encoding::kUtf8));
     },
     [] { return *Decoder::for_encoding(Encoding::kUtf8); }},
};

// How a caller sizes its reads: one size throughout, random sizes around the chunk size, or
// the way the XML reader fills its buffer (the room left, then a small unread tail kept).
enum class Sizes { kFixed, kMix, kFill };
struct ReadPattern {
  std::string_view name;
  Sizes sizes;
  std::size_t fixed = 0;
  std::size_t file_step = SIZE_MAX;  // the most bytes one file read hands out
  std::size_t file_fails_at = SIZE_MAX;
};
const ReadPattern kReadPatterns[] = {
    {"1", Sizes::kFixed, 1},
    {"7", Sizes::kFixed, 7},
    {"16", Sizes::kFixed, 16},
    {"chunk - 1", Sizes::kFixed, kChunk - 1},
    {"chunk", Sizes::kFixed, kChunk},
    {"chunk + 3", Sizes::kFixed, kChunk + 3},
    {"64 KiB", Sizes::kFixed, 65536},
    {"random mix", Sizes::kMix},
    {"XML reader fills", Sizes::kFill},
    {"random mix, short file reads", Sizes::kMix, 0, 5000},
    {"XML reader fills, file fails", Sizes::kFill, 0, SIZE_MAX, 2 * kChunk + 100},
};

class DstSizes {
 public:
  DstSizes(const ReadPattern& pattern, std::uint32_t seed) : pattern_(pattern), rng_(seed) {}

  std::size_t next() {
    switch (pattern_.sizes) {
      case Sizes::kFixed:
        return pattern_.fixed;
      case Sizes::kMix: {
        // Sizes on both sides of "held bytes plus a whole chunk", so that one stream switches
        // between reading in place and serving from the reader's own buffer.
        constexpr std::size_t kNear[] = {0,          1,          7,          kChunk - 1, kChunk,
                                         kChunk + 1, kChunk + 2, kChunk + 3, kChunk + 4, 65536};
        if (rng_() % 4 == 0) return 1 + rng_() % 70000;
        return kNear[rng_() % std::size(kNear)];
      }
      case Sizes::kFill:
        return kFillBuffer - fill_end_;
    }
    return 0;
  }

  // Takes note of the count that the last read returned.
  void served(std::size_t n) {
    fill_end_ += n;
    if (fill_end_ == kFillBuffer) fill_end_ = rng_() % 3000;
  }

 private:
  static constexpr std::size_t kFillBuffer = 65536;
  const ReadPattern& pattern_;
  std::mt19937 rng_;
  std::size_t fill_end_ = 0;
};

// Reads `input` through the product's reader and the reference with the same destination
// sizes until both have ended or failed (and twice more), comparing every call's result, the
// bytes it placed and the counter after it; empty when they agree, else the first difference.
std::string first_difference(const Utf8Factory& factory, const ReadPattern& pattern,
                             const std::string& input, std::uint32_t seed) {
  auto file = [&] {
    return std::make_unique<FakeFile>(input, pattern.file_step, pattern.file_fails_at);
  };
  auto counter = new_counter();
  auto want_counter = new_counter();
  auto reader = factory.make(counter, file());
  CopyingReader want_reader(factory.reference_decoder(), want_counter, file());
  DstSizes sizes(pattern, seed);
  // A guard behind the destination shows a write past its end.
  constexpr std::string_view kGuard = "guard!";
  std::vector<char> got_buf, want_buf;
  int calls_after_end = 0;
  for (std::size_t call = 0; calls_after_end < 3 && call < 10 * input.size() + 100; ++call) {
    const std::size_t size = sizes.next();
    got_buf.resize(size + kGuard.size());
    want_buf.resize(size);
    std::copy(kGuard.begin(), kGuard.end(), got_buf.data() + size);
    const auto got = reader->read({got_buf.data(), size});
    const auto want = want_reader.read(want_buf);
    auto render = [](const base::IoResult<std::size_t>& r) {
      return r ? fmt::format("{} bytes", *r)
               : fmt::format("error {}: {}", static_cast<int>(r.error().kind), r.error().message);
    };
    const bool same =
        got.has_value() == want.has_value() &&
        (got ? std::string_view(got_buf.data(), *got) == std::string_view(want_buf.data(), *want)
             : got.error().kind == want.error().kind &&
                   got.error().message == want.error().message) &&
        std::string_view(got_buf.data() + size, kGuard.size()) == kGuard;
    if (!same || counter->load() != want_counter->load()) {
      return fmt::format("call {} of {} bytes: got {} (counter {}), want {} (counter {}){}", call,
                         size, render(got), counter->load(), render(want), want_counter->load(),
                         same ? "" : " or other bytes");
    }
    if (!want || (*want == 0 && size > 0)) ++calls_after_end;
    if (want) sizes.served(*want);
  }
  return calls_after_end == 3 ? "" : "no end";
}

// `size` bytes of well-formed UTF-8: ASCII, or mostly CJK with some two- and four-byte
// characters.
enum class Script { kAscii, kCjk };
std::string text_of(Script script, std::size_t size, std::mt19937& rng) {
  std::string text;
  char buf[4];
  while (text.size() < size) {
    auto c = static_cast<char32_t>(U'a' + rng() % 26);
    if (script == Script::kCjk && size - text.size() >= 4) {
      const unsigned pick = rng() % 8;
      c = static_cast<char32_t>(pick == 0   ? U'\u00C0' + rng() % 0x700
                                : pick == 1 ? U'\U0001F600' + rng() % 0x50
                                            : U'\u4E00' + rng() % 0x5200);
    }
    text.append(buf, put_utf8(buf, c));
  }
  return text;
}

// The first `size` bytes of well-formed `text` (longer than that), a character that they cut
// replaced by ASCII letters.
std::string prefix_of(std::string_view text, std::size_t size) {
  std::size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(size - end, 'a');
}

// Bytes placed in otherwise well-formed text at and around the chunk boundaries: malformed
// sequences, characters that the boundary cuts, and endings of the input.
struct Placed {
  std::string_view name, bytes;
  bool ends_input = false;
};
const Placed kPlaced[] = {
    {"lone continuation byte", "\x80"},
    {"two-byte overlong", "\xC0\xAF"},
    {"three-byte overlong", "\xE0\x80\xAF"},
    {"surrogate", "\xED\xA0\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"lead F5", "\xF5\x80\x80\x80"},
    {"byte FF", "\xFF"},
    {"cut three-byte sequence", "\xE4\xB8"},
    {"cut four-byte sequence", "\xF0\x9F\x98"},
    {"two-byte character", "\xC3\xA9"},
    {"three-byte character", "\xE4\xB8\xAD"},
    {"four-byte character", "\xF0\x9F\x98\x80"},
    {"end inside a two-byte sequence", "\xC3", true},
    {"end inside a three-byte sequence", "\xE4\xB8", true},
    {"end inside a four-byte sequence", "\xF0\x9F\x98", true},
    {"clean end", "", true},
};

TEST(TranscodeReader, Utf8InPlaceAnswersEveryCallAsTheCopyingReader) {
  constexpr std::string_view kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  // Behind a UTF-16 mark the text is UTF-16 to the one reader and malformed to the other,
  // whatever is placed in it: the clean ending stands for all.
  auto is_utf16_mark = [](std::string_view mark) { return mark.size() == 2; };
  std::uint32_t seed = 0;
  for (const Script script : {Script::kAscii, Script::kCjk}) {
    std::mt19937 rng(static_cast<std::uint32_t>(script) + 1);
    const std::string text = text_of(script, 2 * kChunk + 64, rng);
    for (const Placed& placed : kPlaced) {
      for (const std::size_t boundary : {kChunk, 2 * kChunk}) {
        for (int offset = -3; offset <= 3; ++offset) {
          const std::size_t at = boundary + static_cast<std::size_t>(offset);
          for (const std::string_view mark : kMarks) {
            if (is_utf16_mark(mark) && !placed.bytes.empty()) continue;
            ++seed;
            std::string input(mark);
            input += prefix_of(text, at - mark.size());
            input += placed.bytes;
            if (!placed.ends_input) input += prefix_of(text, 40);
            for (const Utf8Factory& factory : kUtf8Factories) {
              for (const ReadPattern& pattern : kReadPatterns) {
                SCOPED_TRACE(fmt::format(
                    "{} text, {} at {}{:+}, mark {:02X}, {}, reads of {}",
                    script == Script::kAscii ? "ASCII" : "CJK", placed.name, boundary, offset,
                    fmt::join(std::vector<unsigned char>(mark.begin(), mark.end()), " "),
                    factory.name, pattern.name));
                EXPECT_EQ(first_difference(factory, pattern, input, seed), "");
              }
            }
          }
        }
      }
    }
  }
}

// A file read that lands inside the caller's buffer placed the chunk where it is served.
class WhereReadsLand final : public base::ByteReader {
 public:
  WhereReadsLand(std::string data, std::shared_ptr<std::vector<const char*>> places)
      : file_(std::move(data)), places_(std::move(places)) {}
  base::IoResult<std::size_t> read(std::span<char> dst) override {
    places_->push_back(dst.data());
    return file_.read(dst);
  }

 private:
  FakeFile file_;
  std::shared_ptr<std::vector<const char*>> places_;
};

TEST(TranscodeReader, Utf8ReadsOfAWholeChunkAndMoreCopyNothingPastTheFirstChunk) {
  std::mt19937 rng(7);
  const std::string text = text_of(Script::kCjk, 40 * kChunk + 11, rng);
  for (const Utf8Factory& factory : kUtf8Factories) {
    SCOPED_TRACE(factory.name);
    auto places = std::make_shared<std::vector<const char*>>();
    auto reader = factory.make(new_counter(),
                               std::make_unique<WhereReadsLand>("\xEF\xBB\xBF" + text, places));
    std::string buf(65536, '\0');
    std::string served;
    std::size_t landed_outside = 0;
    for (;;) {
      const std::size_t reads_before = places->size();
      auto n = reader->read(buf);
      ASSERT_TRUE(n);
      if (*n == 0) break;
      served.append(buf.data(), *n);
      // The first chunk, with its mark, goes through the decoder's own buffer.
      for (std::size_t i = std::max<std::size_t>(reads_before, 1); i < places->size(); ++i) {
        if ((*places)[i] < buf.data() || (*places)[i] >= buf.data() + buf.size()) ++landed_outside;
      }
    }
    EXPECT_EQ(served, text);
    EXPECT_GT(places->size(), 40u);
    EXPECT_EQ(landed_outside, 0u);
  }
}

}  // namespace
}  // namespace transcode
