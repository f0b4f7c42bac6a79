// Fakes shared by the splitter tests: an in-memory byte source that can serve short reads,
// interruptions and a failure at byte N, a temporary folder removed with the fixture, and
// the program's allocation count.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/io.h"

namespace splitter::testing {

// Allocations made through operator new so far in this program (allocation_counter.cpp).
std::uint64_t allocations();

// Serves `text` in reads of at most `chunk` bytes; reports an interruption before every
// other read when `interrupt` is set, and fails with `error` once `fail_at` bytes are served.
// Counts the served bytes into `served` when given.
class StringSource final : public base::ByteReader {
 public:
  struct Options {
    std::size_t chunk = SIZE_MAX;
    std::size_t fail_at = SIZE_MAX;
    std::string error = "boom";
    bool interrupt = false;
    std::atomic<std::uint64_t>* served = nullptr;
  };

  explicit StringSource(std::string text) : StringSource(std::move(text), Options{}) {}
  StringSource(std::string text, Options options)
      : text_(std::move(text)), options_(std::move(options)) {}

  base::IoResult<std::size_t> read(std::span<char> dst) override {
    if (options_.interrupt) interrupted_ = !interrupted_;
    if (interrupted_) {
      return std::unexpected(base::IoError{base::IoErrorKind::kInterrupted, "interrupted"});
    }
    if (pos_ >= options_.fail_at) {
      return std::unexpected(base::IoError{base::IoErrorKind::kOther, options_.error});
    }
    const std::size_t n =
        std::min({dst.size(), options_.chunk, text_.size() - pos_, options_.fail_at - pos_});
    text_.copy(dst.data(), n, pos_);
    pos_ += n;
    if (options_.served != nullptr) *options_.served += n;
    return n;
  }

 private:
  std::string text_;
  Options options_;
  std::size_t pos_ = 0;
  bool interrupted_ = false;
};

inline std::unique_ptr<base::ByteReader> source(std::string text,
                                                StringSource::Options options = {}) {
  return std::make_unique<StringSource>(std::move(text), std::move(options));
}

// A fresh, empty folder for one test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps runs of one test from different build trees apart.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("splitter_test_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::vector<char> bytes;
  if (auto file = base::File::open_for_read(path)) (void)base::read_to_end(*file, bytes);
  return {bytes.begin(), bytes.end()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace splitter::testing
