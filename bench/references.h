// The reference measurements that the split is compared with, and the timing helper the
// benchmark programs share. Each reference reads its input in 16 KiB reads; none checks what
// it reads. Not used by the product.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bench {

// Copies `input` into files of 95,000,000 bytes each (the last takes the rest) in `dir`
// through a 64 KiB write buffer, then deletes them. The text says how many files it wrote.
[[nodiscard]] base::Result<std::string> rotating_copy(const std::filesystem::path& input,
                                                      const std::filesystem::path& dir);

// Counts the '<' bytes of `input` with memchr; the text gives the count.
[[nodiscard]] base::Result<std::string> memchr_scan(const std::filesystem::path& input);

// Converts `input` from GB18030 (the decoder that GBK input gets) to UTF-8 with ICU in
// 16 KiB chunks, discarding the output; the text gives the UTF-8 size.
[[nodiscard]] base::Result<std::string> icu_gb18030_to_utf8(const std::filesystem::path& input);

struct Figure {
  double seconds = 0;   // the fastest run
  double mb_per_s = 0;  // input bytes / 1e6 / seconds
};

// Runs `run` `runs` times, keeps the fastest and prints one line: name, seconds, MB/s of
// `input_bytes`, and the text of the last run. A failed run prints its error; then nullopt.
std::optional<Figure> measure(std::string_view name, int runs, std::uint64_t input_bytes,
                              const std::function<base::Result<std::string>()>& run);

// Prints one summary line: the label in the column of measure()'s names, then the value.
void print_line(std::string_view label, std::string_view value);

// The number of a --runs option: a positive decimal number.
[[nodiscard]] std::optional<int> parse_runs(std::string_view text);

// The process's peak resident set so far, in MiB.
[[nodiscard]] double peak_rss_mib();

}  // namespace bench
