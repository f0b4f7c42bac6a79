/*
 * Tests read_to_end and read_full with ScriptedReader, a fake whose short reads, one leading
 * interruption and failure at a chosen byte drive each branch of the loops in a known order. It
 * then checks on a real temporary folder that creating empties an existing file and that a failed
 * open gives the system's text.
 */
#include "base/io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file.h"

namespace base {
namespace {

// Serves its text in steps of at most `step` bytes, reports one interruption before the
// first read, and fails once `fail_at` bytes have been served.
class ScriptedReader final : public ByteReader {
 public:
  ScriptedReader(std::string text, std::size_t step, std::size_t fail_at)
      : text_(std::move(text)), step_(step), fail_at_(fail_at) {}

  IoResult<std::size_t> read(std::span<char> dst) override {
    if (!interrupted_) {
      interrupted_ = true;
      return std::unexpected(IoError{IoErrorKind::kInterrupted, "interrupted"});
    }
    if (pos_ >= fail_at_) return std::unexpected(IoError{IoErrorKind::kOther, "disk gone"});
    // The count is the smallest of the room in dst, the step, the text left and the bytes left
    // before fail_at, so a read never crosses the failure point. With step 3 and fail_at 7 the
    // reads give 3, 3 and 1, then fail.
    std::size_t n = std::min({dst.size(), step_, text_.size() - pos_, fail_at_ - pos_});
    text_.copy(dst.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t step_, fail_at_, pos_ = 0;
  bool interrupted_ = false;
};

TEST(ReadToEnd, RetriesInterruptionsAndKeepsWhatWasReadBeforeAFailure) {
  ScriptedReader whole("abcdefghij", 3, SIZE_MAX);
  std::vector<char> out;
  // With SIZE_MAX as fail_at the reader never fails: reads of 3, 3, 3 and 1 are followed by 0.
  ASSERT_EQ(read_to_end(whole, out), 10u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdefghij");

  ScriptedReader failing("abcdefghij", 3, 7);
  out.clear();
  auto r = read_to_end(failing, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk gone");
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdefg");
}

TEST(ReadFull, FillsAcrossShortReadsAndStopsAtTheEnd) {
  ScriptedReader reader("abcdefghij", 4, SIZE_MAX);
  std::array<char, 6> buf{};
  // Reads of 4 and then 2 fill the 6 bytes. The next call gets the last 4 and then 0, and the call
  // after that gets only 0.
  ASSERT_EQ(read_full(reader, buf), 6u);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "abcdef");
  ASSERT_EQ(read_full(reader, buf), 4u);
  ASSERT_EQ(read_full(reader, buf), 0u);
}

TEST(File, CreateEmptiesAnExistingFileAndOpenReportsTheSystemText) {
  // The process id in the folder name keeps test processes running at the same time apart.
  auto dir = std::filesystem::temp_directory_path() / ("base_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / "f.txt";
  std::ofstream(path) << "old contents that are long";

  auto w = File::create_for_write(path);
  ASSERT_TRUE(w) << w.error();
  ASSERT_EQ(w->write(std::span<const char>("new", 3)), 3u);
  w->close();
  EXPECT_EQ(std::filesystem::file_size(path), 3u);

  auto missing = File::open_for_read(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace base
