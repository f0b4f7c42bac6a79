#include "transcode/transcode_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/file.h"
#include "transcode/test_support.h"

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

}  // namespace
}  // namespace transcode
