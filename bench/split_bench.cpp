// split_bench: times the engine's split of one input file against plain references on the
// same file, and prints MB/s of input, the ratios to the targets and the peak RSS.
//   split_bench --input FILE --encoding utf8|gbk --tmp DIR [--runs N]
// References: a plain copy into rotating part files (16 KiB reads, 64 KiB buffered writes, a
// new file every 95,000,000 bytes), a memchr scan for '<' (16 KiB reads), and for GBK input
// ICU's gb18030 conversion to UTF-8 alone (16 KiB chunks, output discarded). Each figure is
// the best of N runs on a warm cache; outputs go into DIR and are deleted after each run.
// Run it from a release build; it asserts nothing.

#include <sys/resource.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "splitter/split_loop.h"
#include "splitter/split_state.h"
#include "splitter/xml_reader.h"
#include "transcode/encoding.h"
#include "transcode/transcode_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadSize = 16384;
constexpr std::size_t kWriteBuffer = 65536;
constexpr std::uint64_t kPartBytes = 95'000'000;

// What one timed run leaves to print besides its time.
struct RunNote {
  std::string text;
};

base::Status write_all(base::File& file, const char* data, std::size_t size) {
  while (size > 0) {
    auto n = file.write(std::span<const char>(data, size));
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      return std::unexpected(n.error().message);
    }
    if (*n == 0) return std::unexpected(std::string("a write accepted no byte"));
    data += *n;
    size -= *n;
  }
  return {};
}

// Reads `path` front to back in 16 KiB reads, handing every chunk to `chunk`.
template <class Chunk>
base::Status for_each_chunk(const fs::path& path, Chunk&& chunk) {
  auto file = base::File::open_for_read(path);
  if (!file) return std::unexpected(fmt::format("cannot open {}: {}", path.string(), file.error()));
  std::vector<char> buf(kReadSize);
  for (;;) {
    auto n = file->read(buf);
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      return std::unexpected(n.error().message);
    }
    if (*n == 0) return {};
    if (auto done = chunk(std::string_view(buf.data(), *n)); !done) return done;
  }
}

base::Result<RunNote> memchr_scan(const fs::path& input) {
  std::uint64_t count = 0;
  auto done = for_each_chunk(input, [&](std::string_view chunk) -> base::Status {
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
      ++count;
      ++p;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return RunNote{fmt::format("{} '<'", count)};
}

base::Result<RunNote> rotating_copy(const fs::path& input, const fs::path& dir) {
  std::vector<char> out_buf(kWriteBuffer);
  std::size_t out_len = 0;
  std::uint64_t in_part = 0;
  std::optional<base::File> out;
  std::vector<fs::path> parts;
  auto flush = [&]() -> base::Status {
    auto done = write_all(*out, out_buf.data(), out_len);
    out_len = 0;
    return done;
  };
  auto done = for_each_chunk(input, [&](std::string_view chunk) -> base::Status {
    while (!chunk.empty()) {
      if (!out) {
        parts.push_back(dir / fmt::format("copy_{}.xml", parts.size() + 1));
        auto file = base::File::create_for_write(parts.back());
        if (!file) return std::unexpected(file.error());
        out = std::move(*file);
      }
      std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({chunk.size(), kWriteBuffer - out_len, kPartBytes - in_part}));
      std::memcpy(out_buf.data() + out_len, chunk.data(), take);
      out_len += take;
      in_part += take;
      chunk.remove_prefix(take);
      if (out_len == kWriteBuffer || in_part == kPartBytes) {
        if (auto flushed = flush(); !flushed) return flushed;
      }
      if (in_part == kPartBytes) {
        out.reset();
        in_part = 0;
      }
    }
    return {};
  });
  if (done && out) done = flush();
  out.reset();
  for (const auto& part : parts) fs::remove(part);
  if (!done) return std::unexpected(done.error());
  return RunNote{fmt::format("{} files", parts.size())};
}

// ICU's conversion of GB18030 (the decoder that GBK input gets) to UTF-8, output discarded.
base::Result<RunNote> icu_convert(const fs::path& input) {
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, Close> from(ucnv_open("gb18030", &err));
  std::unique_ptr<UConverter, Close> to(ucnv_open("UTF-8", &err));
  if (U_FAILURE(err)) return std::unexpected(fmt::format("ICU: {}", u_errorName(err)));
  std::vector<char> out(4 * kReadSize);
  std::vector<UChar> pivot(kReadSize);
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  std::uint64_t produced = 0;
  bool first = true;
  auto convert = [&](std::string_view chunk, bool flush) -> base::Status {
    const char* source = chunk.data();
    for (;;) {
      char* target = out.data();
      UErrorCode e = U_ZERO_ERROR;
      ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                     chunk.data() + chunk.size(), pivot.data(), &pivot_source, &pivot_target,
                     pivot.data() + pivot.size(), first, flush, &e);
      first = false;
      produced += static_cast<std::uint64_t>(target - out.data());
      if (e == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(e)) return std::unexpected(fmt::format("ICU: {}", u_errorName(e)));
      return {};
    }
  };
  auto done = for_each_chunk(input, [&](std::string_view chunk) { return convert(chunk, false); });
  static constexpr char kNothing = 0;  // ICU takes a null source for a NUL-terminated one
  if (done) done = convert(std::string_view(&kNothing, 0), true);
  if (!done) return std::unexpected(done.error());
  return RunNote{fmt::format("{} bytes of UTF-8", produced)};
}

// The engine's split as the job runs it: TranscodeReader, XmlReader with its 64 KiB buffer,
// the split loop and the part writer, into `dir`; the parts are deleted afterwards.
base::Result<RunNote> engine_split(const fs::path& input, bool gbk, const fs::path& dir) {
  std::error_code ec;
  std::uint64_t total = fs::file_size(input, ec);
  auto file = base::File::open_for_read(input);
  if (!file) return std::unexpected(fmt::format("cannot open {}: {}", input.string(), file.error()));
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

  // As cheap as the job's callback in the steady state: a comparison per report.
  std::uint64_t reports = 0, last_percent = 0;
  auto on_progress = [&](const splitter::ProgressEvent& event) {
    if (const auto* p = std::get_if<splitter::Progress>(&event)) {
      std::uint64_t percent = p->total == 0 ? 100 : p->done * 100 / p->total;
      if (percent > last_percent) {
        last_percent = percent;
        ++reports;
      }
    }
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
  return RunNote{fmt::format("{} parts", state.finished_parts.size())};
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

struct Figure {
  double seconds = 0;
  double mb_per_s = 0;
};

// Runs `run` `runs` times and keeps the fastest; prints one line.
std::optional<Figure> measure(std::string_view name, int runs, std::uint64_t input_bytes,
                              const std::function<base::Result<RunNote>()>& run) {
  Figure best;
  std::string note;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = run();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) {
      fmt::print("{:<28} failed: {}\n", name, result.error());
      return std::nullopt;
    }
    if (i == 0 || took.count() < best.seconds) best.seconds = took.count();
    note = result->text;
  }
  best.mb_per_s = static_cast<double>(input_bytes) / 1e6 / best.seconds;
  fmt::print("{:<28} {:8.3f} s {:9.1f} MB/s   ({})\n", name, best.seconds, best.mb_per_s, note);
  std::fflush(stdout);
  return best;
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
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), runs);
      if (ec != std::errc() || end != value.data() + value.size() || runs < 1) {
        return usage("--runs wants a positive number");
      }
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
  if (!memchr_scan(input)) return 1;

  auto engine = measure("engine split", runs, size, [&] { return engine_split(input, gbk, tmp); });
  double engine_rss = peak_rss_mb();
  auto copy = measure("rotating plain copy", runs, size, [&] { return rotating_copy(input, tmp); });
  measure("memchr scan for '<'", runs, size, [&] { return memchr_scan(input); });
  std::optional<Figure> icu;
  if (gbk) icu = measure("ICU gb18030 to UTF-8", runs, size, [&] { return icu_convert(input); });

  if (engine && copy) {
    fmt::print("engine / rotating copy      {:8.3f}   (target >= 0.333 for UTF-8 input)\n",
               engine->mb_per_s / copy->mb_per_s);
  }
  if (engine && icu) {
    fmt::print("engine / ICU conversion     {:8.3f}   (target >= 0.800 for GBK input)\n",
               engine->mb_per_s / icu->mb_per_s);
  }
  fmt::print("peak RSS after the engine   {:8.1f} MiB (target <= 32 MB)\n", engine_rss);
  fmt::print("peak RSS of the process     {:8.1f} MiB\n", peak_rss_mb());
  return engine && copy ? 0 : 1;
}
