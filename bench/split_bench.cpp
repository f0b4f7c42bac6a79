// split_bench: times the engine's split of one input file, and its decoding alone, against
// plain references on the same file, and prints MB/s of input, their ratios and the peak RSS.
// The figures of the targets come from job_bench (the whole job); these show where its time
// goes.
//   split_bench --input FILE --encoding utf8|gbk|utf16|big5 --tmp DIR [--runs N]
// Measured: the engine's split (TranscodeReader, XmlReader, split loop, part writer), the
// TranscodeReader alone (decoding to UTF-8, output discarded), a plain copy into rotating
// part files (16 KiB reads, 64 KiB buffered writes, a new file every 95,000,000 bytes), a
// memchr scan for '<' (16 KiB reads), and for GBK input ICU's gb18030 conversion to UTF-8
// alone (16 KiB chunks, output discarded). Each figure is the best of N runs on a warm cache;
// outputs go into DIR and are deleted after each run. Run it from a release build; it asserts
// nothing.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/file.h"
#include "bench/references.h"
#include "splitter/split_loop.h"
#include "splitter/split_state.h"
#include "splitter/xml_reader.h"
#include "transcode/cjk_tables.h"
#include "transcode/encoding.h"
#include "transcode/transcode_reader.h"

namespace {

namespace fs = std::filesystem;

// The encoding that a TranscodeReader is built with for `encoding` (gbk, utf16 or big5); none
// for utf8, read with the sniffing UTF-8 reader.
std::optional<transcode::Encoding> named_encoding(std::string_view encoding) {
  if (encoding == "gbk") return transcode::Encoding::kGbk;
  if (encoding == "utf16") return transcode::Encoding::kUtf16Le;
  if (encoding == "big5") return transcode::Encoding::kBig5;
  return std::nullopt;
}

// The reader that the job builds for input of `encoding` (utf8, gbk, utf16 or big5) over
// `input`, counting into `counter`.
base::Result<std::unique_ptr<base::ByteReader>> open_reader(
    const fs::path& input, std::string_view encoding,
    const transcode::TranscodeReader::Counter& counter) {
  auto file = base::File::open_for_read(input);
  if (!file)
    return std::unexpected(fmt::format("cannot open {}: {}", input.string(), file.error()));
  auto source = std::make_unique<base::File>(std::move(*file));
  const auto named = named_encoding(encoding);
  if (!named) return transcode::TranscodeReader::new_utf8(counter, std::move(source));
  auto reader = transcode::TranscodeReader::with_encoding(counter, std::move(source), *named);
  if (!reader) return std::unexpected(reader.error());
  return std::unique_ptr<base::ByteReader>(std::move(*reader));
}

// The engine's split as the job runs it: TranscodeReader, XmlReader with its 64 KiB buffer,
// the split loop and the part writer, into `dir`; the parts are deleted afterwards.
base::Result<std::string> engine_split(const fs::path& input, std::string_view encoding,
                                       const fs::path& dir) {
  std::error_code ec;
  std::uint64_t total = fs::file_size(input, ec);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto decoded = open_reader(input, encoding, counter);
  if (!decoded) return std::unexpected(decoded.error());
  splitter::XmlReader xml(std::move(*decoded));

  // A callback as cheap as one can be: a comparison with the byte count of the next whole
  // percent; the division runs once per percent, not once per event.
  std::uint64_t reports = 0, next_at = 0;
  auto on_progress = [&](const splitter::ProgressEvent& event) {
    const auto* p = std::get_if<splitter::Progress>(&event);
    if (p == nullptr || p->done < next_at) return;
    ++reports;
    next_at = p->total == 0 ? UINT64_MAX : (p->done * 100 / p->total + 1) * p->total / 100;
  };
  std::atomic<bool> cancel{false};
  splitter::SplitState state;
  state.out_dir = dir;
  state.stem = "bench";
  state.progress = on_progress;
  splitter::SplitContext context{cancel, on_progress, *counter, total};
  std::vector<char> buf;
  auto done = splitter::run_split_loop(context, state, xml, buf);
  if (done) done = splitter::close_output(state);
  splitter::remove_files(state.created_parts);
  if (!done) return std::unexpected(done.error());
  if (counter->load() != total) {
    return std::unexpected(fmt::format("read {} of {} bytes", counter->load(), total));
  }
  return fmt::format("{} parts", state.finished_parts.size());
}

// The TranscodeReader alone, read to its end in the buffered reader's 64 KiB reads.
base::Result<std::string> decode_only(const fs::path& input, std::string_view encoding) {
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto reader = open_reader(input, encoding, counter);
  if (!reader) return std::unexpected(reader.error());
  std::vector<char> buf(65536);
  std::uint64_t produced = 0;
  for (;;) {
    auto n = (*reader)->read(buf);
    if (!n) return std::unexpected(n.error().message);
    if (*n == 0) break;
    produced += *n;
  }
  return fmt::format("{} bytes of UTF-8", produced);
}

int usage(std::string_view why) {
  fmt::print(
      stderr,
      "split_bench: {}\nusage: split_bench --input FILE --encoding utf8|gbk|utf16|big5 --tmp DIR "
      "[--runs N]\n",
      why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path input, tmp;
  std::string encoding;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--input") {
      input = value;
    } else if (flag == "--encoding") {
      encoding = value;
    } else if (flag == "--tmp") {
      tmp = value;
    } else if (flag == "--runs") {
      auto parsed = bench::parse_runs(value);
      if (!parsed) return usage("--runs wants a positive number");
      runs = *parsed;
    } else {
      return usage(fmt::format("unknown option {}", flag));
    }
  }
  if (argc % 2 == 0 || input.empty() || tmp.empty() ||
      (encoding != "utf8" && encoding != "gbk" && encoding != "utf16" && encoding != "big5")) {
    return usage("--input, --encoding utf8|gbk|utf16|big5 and --tmp are needed");
  }
  std::error_code ec;
  std::uint64_t size = fs::file_size(input, ec);
  if (ec) return usage(fmt::format("cannot read {}: {}", input.string(), ec.message()));

  fmt::print("input {} ({} bytes, {}), best of {} runs\n", input.string(), size, encoding, runs);
  // One untimed pass so that every measurement reads from the page cache.
  if (!bench::memchr_scan(input)) return 1;
  // The table decoder's tables are built once per process, on the first reader's creation.
  if (const auto named = named_encoding(encoding); named && transcode::has_cjk_tables(*named)) {
    const auto start = std::chrono::steady_clock::now();
    const bool built = transcode::cjk_tables(*named) != nullptr;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    bench::print_line(
        "decoder tables, first use",
        fmt::format("{:8.2f} ms{}", took.count(), built ? "" : " (none: ICU decodes)"));
  }

  auto engine = bench::measure("engine split", runs, size,
                               [&] { return engine_split(input, encoding, tmp); });
  double engine_rss = bench::peak_rss_mib();
  auto decoder =
      bench::measure("decoding alone", runs, size, [&] { return decode_only(input, encoding); });
  auto copy = bench::measure("rotating plain copy", runs, size,
                             [&] { return bench::rotating_copy(input, tmp); });
  bench::measure("memchr scan for '<'", runs, size, [&] { return bench::memchr_scan(input); });
  std::optional<bench::Figure> icu;
  if (encoding == "gbk")
    icu = bench::measure("ICU gb18030 to UTF-8", runs, size,
                         [&] { return bench::icu_gb18030_to_utf8(input); });

  auto ratio = [](const std::optional<bench::Figure>& a, const std::optional<bench::Figure>& b) {
    return fmt::format("{:8.3f}", a->mb_per_s / b->mb_per_s);
  };
  if (engine && copy) bench::print_line("engine / rotating copy", ratio(engine, copy));
  if (engine && icu) bench::print_line("engine / ICU conversion", ratio(engine, icu));
  if (decoder && icu) bench::print_line("decoding / ICU conversion", ratio(decoder, icu));
  bench::print_line("peak RSS after the engine", fmt::format("{:8.1f} MiB", engine_rss));
  bench::print_line("peak RSS of the process", fmt::format("{:8.1f} MiB", bench::peak_rss_mib()));
  return engine && decoder && copy ? 0 : 1;
}
