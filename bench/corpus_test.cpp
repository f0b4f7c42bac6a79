/*
 * Tests generate_corpus by collecting its output in an in-memory StringWriter that takes at most
 * 100,000 bytes per write, so the generator must keep writing until each short write is done. Each
 * encoding's expected first and last bytes sit in kShapes. The tests check exact sizes,
 * well-formedness with the external xmllint tool, the order of the root's children, determinism
 * per seed, and the refusal and write-failure paths. The well-formedness test writes temporary
 * files under a per-process directory and removes it afterwards.
 */
#include "bench/corpus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {
namespace {

// Collects what is written, taking at most `step` bytes per call, and fails once `fail_at`
// bytes have been taken.
class StringWriter final : public base::ByteWriter {
 public:
  explicit StringWriter(std::size_t step = SIZE_MAX, std::size_t fail_at = SIZE_MAX)
      : step_(step), fail_at_(fail_at) {}

  // Refuses once the collected text has reached fail_at_. Otherwise it takes the smallest of the
  // request, the step and the room left before fail_at_. With a step of 100,000, a 250,000-byte
  // buffer is taken in calls of 100,000, 100,000 and 50,000, each a success with a partial count.
  base::IoResult<std::size_t> write(std::span<const char> src) override {
    if (text.size() >= fail_at_)
      return std::unexpected(base::IoError{base::IoErrorKind::kOther, "disk full"});
    std::size_t n = std::min({src.size(), step_, fail_at_ - text.size()});
    text.append(src.data(), n);
    return n;
  }

  std::string text;

 private:
  std::size_t step_, fail_at_;
};

// Fails the calling test through EXPECT_TRUE, printing the Status message, but still returns
// whatever was written so the caller's own checks run.
std::string generate(CorpusEncoding encoding, std::uint64_t size, std::uint64_t seed = 1) {
  StringWriter out(100'000);
  auto done = generate_corpus({encoding, size, seed}, out);
  EXPECT_TRUE(done) << done.error();
  return out.text;
}

// The ASCII text `s` as UTF-16LE bytes.
std::string utf16le(std::string_view s) {
  // Appending a zero after each byte gives its little-endian code unit only because every input
  // character is below 0x80.
  std::string out;
  for (char c : s) {
    out += c;
    out += '\0';
  }
  return out;
}

struct Shape {
  std::string_view name;
  CorpusEncoding encoding;
  std::string head;  // the bytes the file begins with
  std::string end;   // the bytes it ends with
};

// Each head runs to the start of the comment after the declaration, so it checks the byte-order
// mark, the declared encoding and the line break. The utf16le end is built with an explicit length
// of 24 because it holds zero bytes, at which the const char* constructor would stop.
const Shape kShapes[] = {
    {"utf8", CorpusEncoding::kUtf8, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--",
     "</会计核算软件数据>\n"},
    {"utf8-bom", CorpusEncoding::kUtf8Bom,
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--", "</会计核算软件数据>\n"},
    {"gbk", CorpusEncoding::kGbk, "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<!--",
     // </会计核算软件数据> in GBK
     "</\xBB\xE1\xBC\xC6\xBA\xCB\xCB\xE3\xC8\xED\xBC\xFE\xCA\xFD\xBE\xDD>\n"},
    {"utf16le", CorpusEncoding::kUtf16Le,
     "\xFF\xFE" + utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!--"),
     std::string("\x3C\x00\x2F\x00\x1A\x4F\xA1\x8B\x38\x68\x97\x7B\x6F\x8F\xF6\x4E\x70\x65\x6E"
                 "\x63\x3E\x00\x0A\x00",
                 24)},
    {"big5", CorpusEncoding::kBig5, "<?xml version=\"1.0\" encoding=\"Big5\"?>\n<!--",
     // </会计核算软件数据> in Big5, with 中 for the characters that Big5 lacks
     "</\xA4\xA4\xA4\xA4\xAE\xD6\xBA\xE2\xA4\xA4\xA5\xF3\xA4\xA4\xD5\x75>\n"},
};

TEST(GenerateCorpus, HasTheExactSizeAndTheEncodingsHeadAndEnd) {
  for (const Shape& shape : kShapes) {
    // Each size must be even for the UTF-16 shape and above the header minimum, or generate's
    // EXPECT_TRUE fails.
    for (std::uint64_t size : {40'000ULL, 1'000'002ULL, 3'000'000ULL}) {
      SCOPED_TRACE(fmt::format("{} {}", shape.name, size));
      std::string text = generate(shape.encoding, size);
      EXPECT_EQ(text.size(), size);
      EXPECT_TRUE(text.starts_with(shape.head));
      EXPECT_TRUE(text.ends_with(shape.end));
    }
  }
}

TEST(GenerateCorpus, IsWellFormedInEveryEncoding) {
  // The process id keeps concurrent test runs apart. Files are written in binary mode so no
  // newline conversion alters the bytes.
  auto dir = std::filesystem::temp_directory_path() / fmt::format("bench_test_{}", getpid());
  std::filesystem::create_directories(dir);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    auto path = dir / fmt::format("{}.xml", shape.name);
    std::ofstream(path, std::ios::binary) << generate(shape.encoding, 2'500'000, 7);
    // --stream parses without building a tree, and a nonzero exit status fails the check. xmllint
    // must be on PATH.
    std::string command = fmt::format("xmllint --noout --stream '{}'", path.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::filesystem::remove_all(dir);
}

// The root's direct children: the 19 basic-information sections in their order, then only
// records (and the comments between them).
TEST(GenerateCorpus, LeadsWithTheSectionsThenRecords) {
  std::string text = generate(CorpusEncoding::kUtf8, 2'000'000);
  std::vector<std::string> children;
  // Root children are found by a newline and two spaces of indent before '<'. End tags and
  // comments at that indent are skipped, and a name runs to the first space or '>'.
  for (std::size_t at = text.find("\n  <"); at != std::string::npos;
       at = text.find("\n  <", at + 1)) {
    std::size_t start = at + 4;
    if (text[start] == '/' || text.compare(start, 3, "!--") == 0) continue;
    std::size_t end = text.find_first_of(" >", start);
    children.emplace_back(text, start, end - start);
  }
  const std::vector<std::string> sections = {
      "总账基础信息", "记账凭证类型", "会计科目", "科目辅助核算", "电子账簿",
      "会计期间",     "凭证类型",     "部门",     "员工",         "供应商",
      "客户",         "财务维度",     "汇率",     "币种",         "货币",
      "付款方式",     "现金流量项目", "往来单位", "项目信息"};
  // More than 100 records are required so that the all_of check covers a real run of records
  // rather than an empty tail.
  ASSERT_GT(children.size(), sections.size() + 100);
  EXPECT_EQ(std::vector(children.begin(), children.begin() + 19), sections);
  EXPECT_TRUE(std::all_of(children.begin() + 19, children.end(),
                          [](const std::string& name) { return name == "记账凭证"; }));
  // Records must contain a CDATA section, an escaped ampersand and a numeric character reference.
  EXPECT_NE(text.find("<![CDATA["), std::string::npos);
  EXPECT_NE(text.find("&amp;"), std::string::npos);
  EXPECT_NE(text.find("&#20013;"), std::string::npos);
}

// The same seed must reproduce the bytes exactly, and a different seed must change them, for every
// encoding.
TEST(GenerateCorpus, IsDeterministicForItsSeed) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::string first = generate(shape.encoding, 500'000, 3);
    EXPECT_EQ(generate(shape.encoding, 500'000, 3), first);
    EXPECT_NE(generate(shape.encoding, 500'000, 4), first);
  }
}

// The tiny request must fail before any byte reaches the writer. The third writer takes 3,000,000
// bytes and then fails, and the generator's message must wrap the writer's own text.
TEST(GenerateCorpus, RefusesSizesItCannotMeetAndReportsWriteFailures) {
  StringWriter out;
  auto tiny = generate_corpus({CorpusEncoding::kUtf8, 1000, 1}, out);
  ASSERT_FALSE(tiny);
  EXPECT_TRUE(tiny.error().starts_with("a corpus of 1000 bytes cannot hold its header"))
      << tiny.error();
  EXPECT_EQ(out.text, "");

  auto odd = generate_corpus({CorpusEncoding::kUtf16Le, 1'000'001, 1}, out);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "a UTF-16 corpus has an even size; 1000001 bytes is odd");

  StringWriter failing(SIZE_MAX, 3'000'000);
  auto broken = generate_corpus({CorpusEncoding::kGbk, 10'000'000, 1}, failing);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "cannot write the corpus: disk full");
}

}  // namespace
}  // namespace bench
