// gen_corpus: writes one synthetic accounting-data export of an exact size, for benchmarks and
// for tests that need large inputs.
//   gen_corpus --encoding utf8|utf8-bom|gbk|utf16le|big5 --size BYTES --out FILE [--seed N]

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "bench/corpus.h"

namespace {

constexpr std::string_view kUsage =
    "usage: gen_corpus --encoding utf8|utf8-bom|gbk|utf16le|big5 --size BYTES --out FILE "
    "[--seed N]\n";

// Accepts only a whole string of decimal digits that fits in 64 bits. Empty text, a sign, an
// overflow or trailing characters (for example "12k", which stops at 'k') give nullopt.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Prints the message and then the usage, returning exit status 2 for command-line mistakes,
// against 1 for creation or generation failures.
int fail(std::string_view message) {
  fmt::print(stderr, "gen_corpus: {}\n{}", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::CorpusOptions options;
  std::optional<std::uint64_t> size;
  std::string out;
  bool have_encoding = false;
  // Flags come in pairs, each consuming the next argument as its value, so a flag in last position
  // fails. A repeated flag overrides the earlier value.
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return fail(fmt::format("{} needs a value", flag));
    std::string_view value = argv[++i];
    if (flag == "--encoding") {
      auto encoding = bench::parse_corpus_encoding(value);
      if (!encoding) return fail(fmt::format("unknown encoding {}", value));
      options.encoding = *encoding;
      have_encoding = true;
    } else if (flag == "--size") {
      size = parse_number(value);
      if (!size) return fail(fmt::format("--size wants a byte count, not {}", value));
    } else if (flag == "--seed") {
      auto seed = parse_number(value);
      if (!seed) return fail(fmt::format("--seed wants a number, not {}", value));
      options.seed = *seed;
    } else if (flag == "--out") {
      out = value;
    } else {
      return fail(fmt::format("unknown option {}", flag));
    }
  }
  // Only the seed may be left out; it then keeps the default of 1 from CorpusOptions.
  if (!have_encoding || !size || out.empty())
    return fail("--encoding, --size and --out are needed");
  options.size = *size;

  auto file = base::File::create_for_write(out);
  if (!file) {
    fmt::print(stderr, "gen_corpus: cannot create {}: {}\n", out, file.error());
    return 1;
  }
  // The file is closed before the result is checked. On failure the partial output is removed, so
  // a failed run does not leave a file shorter than asked.
  auto done = bench::generate_corpus(options, *file);
  file->close();
  if (!done) {
    std::remove(out.c_str());
    fmt::print(stderr, "gen_corpus: {}\n", done.error());
    return 1;
  }
  return 0;
}
