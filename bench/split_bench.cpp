// split_bench: times the engine's split of one input file against plain references on the
// same file, and prints MB/s of input, the ratios to the targets and the peak RSS.
//   split_bench --input FILE --encoding utf8|gbk --tmp DIR [--runs N]
// References: a plain copy into rotating part files (16 KiB reads, 64 KiB buffered writes, a
// new file every 95,000,000 bytes), a memchr scan for '<' (16 KiB reads), and for GBK input
// ICU's gb18030 conversion to UTF-8 alone (16 KiB chunks, output discarded). Each figure is
// the best of N runs on a warm cache; outputs go into DIR and are deleted after each run.
// Run it from a release build; it asserts nothing.

#include <fmt/format.h>

#include <atomic>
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
#include "transcode/encoding.h"
#include "transcode/transcode_reader.h"

namespace {

namespace fs = std::filesystem;

// The engine's split as the job runs it: TranscodeReader, XmlReader with its 64 KiB buffer,
// the split loop and the part writer, into `dir`; the parts are deleted afterwards.
base::Result<std::string> engine_split(const fs::path& input, bool gbk, const fs::path& dir) {
  std::error_code ec;
  std::uint64_t total = fs::file_size(input, ec);
  auto file = base::File::open_for_read(input);
  if (!file)
    return std::unexpected(fmt::format("cannot open {}: {}", input.string(), file.error()));
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto source = std::make_unique<base::File>(std::move(*file));
  std::unique_ptr<base::ByteReader> decoded;
  if (gbk) {
    auto reader = transcode::TranscodeReader::with_encoding(counter, std::move(source),
                                                            transcode::Encoding::kGbk);
    if (!reader) return std::unexpected(reader.error());
    decoded = std::move(*reader);
  } else {
    decoded = transcode::TranscodeReader::new_utf8(counter, std::move(source));
  }
  splitter::XmlReader xml(std::move(decoded));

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

int usage(std::string_view why) {
  fmt::print(stderr,
             "split_bench: {}\nusage: split_bench --input FILE --encoding utf8|gbk --tmp DIR "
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
  if (argc % 2 == 0 || input.empty() || tmp.empty() || (encoding != "utf8" && encoding != "gbk")) {
    return usage("--input, --encoding utf8|gbk and --tmp are needed");
  }
  std::error_code ec;
  std::uint64_t size = fs::file_size(input, ec);
  if (ec) return usage(fmt::format("cannot read {}: {}", input.string(), ec.message()));
  bool gbk = encoding == "gbk";

  fmt::print("input {} ({} bytes, {}), best of {} runs\n", input.string(), size, encoding, runs);
  // One untimed pass so that every measurement reads from the page cache.
  if (!bench::memchr_scan(input)) return 1;

  auto engine =
      bench::measure("engine split", runs, size, [&] { return engine_split(input, gbk, tmp); });
  double engine_rss = bench::peak_rss_mib();
  auto copy = bench::measure("rotating plain copy", runs, size,
                             [&] { return bench::rotating_copy(input, tmp); });
  bench::measure("memchr scan for '<'", runs, size, [&] { return bench::memchr_scan(input); });
  std::optional<bench::Figure> icu;
  if (gbk)
    icu = bench::measure("ICU gb18030 to UTF-8", runs, size,
                         [&] { return bench::icu_gb18030_to_utf8(input); });

  if (engine && copy) {
    bench::print_line("engine / rotating copy",
                      fmt::format("{:8.3f}   (target >= 0.333 for UTF-8 input)",
                                  engine->mb_per_s / copy->mb_per_s));
  }
  if (engine && icu) {
    bench::print_line(
        "engine / ICU conversion",
        fmt::format("{:8.3f}   (target >= 0.800 for GBK input)", engine->mb_per_s / icu->mb_per_s));
  }
  bench::print_line("peak RSS after the engine",
                    fmt::format("{:8.1f} MiB (target <= 32 MB)", engine_rss));
  bench::print_line("peak RSS of the process", fmt::format("{:8.1f} MiB", bench::peak_rss_mib()));
  return engine && copy ? 0 : 1;
}
