/*
 * Three reference workloads (a '<' count, a rotating file copy and an ICU GB18030 conversion) and
 * the timing helpers the benchmark programs share. Each workload reads its input through
 * for_each_chunk in 16 KiB reads, handing every chunk to a lambda that counts, copies or converts
 * it, and returns a short text of what it did or the first error. measure runs such a workload
 * several times, keeps the fastest and prints one aligned line; print_line uses the same 28-column
 * name field.
 */
#include "bench/references.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Also sizes the ICU pivot buffer and a quarter of its output buffer.
constexpr std::size_t kReadSize = 16384;
constexpr std::size_t kWriteBuffer = 65536;
constexpr std::uint64_t kPartBytes = 95'000'000;

// Writes may be partial, so the loop advances by what each accepted; a write of zero bytes is an
// error, since it would otherwise loop forever.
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
    // A read of 0 bytes is end of file and the only successful end.
    if (*n == 0) return {};
    // The chunk callback's first error stops reading and is returned unchanged.
    if (auto done = chunk(std::string_view(buf.data(), *n)); !done) return done;
  }
}

}  // namespace

base::Result<std::string> memchr_scan(const fs::path& input) {
  std::uint64_t count = 0;
  auto done = for_each_chunk(input, [&](std::string_view chunk) -> base::Status {
    const char* p = chunk.data();
    const char* end = p + chunk.size();
    // After each hit p moves one byte past it, so no byte is counted twice; memchr returning null
    // ends the chunk.
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
      ++count;
      ++p;
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return fmt::format("{} '<'", count);
}

base::Result<std::string> rotating_copy(const fs::path& input, const fs::path& dir) {
  std::vector<char> out_buf(kWriteBuffer);
  std::size_t out_len = 0;
  std::uint64_t in_part = 0;
  // Empty between parts: a part is opened only when bytes arrive, so an input that is an exact
  // multiple of kPartBytes leaves no empty last file.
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
        // The path is recorded before the file is created, so the cleanup below tries it even when
        // creation fails.
        parts.push_back(dir / fmt::format("copy_{}.xml", parts.size() + 1));
        auto file = base::File::create_for_write(parts.back());
        if (!file) return std::unexpected(file.error());
        out = std::move(*file);
      }
      // The smallest of the chunk's rest, the buffer's room and the part's room. Since 95,000,000
      // is not a multiple of 65,536, a part can end mid-buffer; e.g. out_len 60,000 with a
      // 16,384-byte chunk takes 5,536 and flushes.
      std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({chunk.size(), kWriteBuffer - out_len, kPartBytes - in_part}));
      std::memcpy(out_buf.data() + out_len, chunk.data(), take);
      out_len += take;
      in_part += take;
      chunk.remove_prefix(take);
      // Flushing when the part is full as well keeps a part's bytes out of the next file.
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
  // The last partly filled buffer is written only when nothing failed.
  if (done && out) done = flush();
  out.reset();
  // Every part is deleted whether or not the copy succeeded.
  for (const auto& part : parts) fs::remove(part);
  if (!done) return std::unexpected(done.error());
  return fmt::format("{} files", parts.size());
}

base::Result<std::string> icu_gb18030_to_utf8(const fs::path& input) {
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  UErrorCode err = U_ZERO_ERROR;
  // ICU calls do nothing when `err` already holds a failure, so the one check after both opens
  // covers either.
  std::unique_ptr<UConverter, Close> from(ucnv_open("gb18030", &err));
  std::unique_ptr<UConverter, Close> to(ucnv_open("UTF-8", &err));
  if (U_FAILURE(err)) return std::unexpected(fmt::format("ICU: {}", u_errorName(err)));
  std::vector<char> out(4 * kReadSize);
  std::vector<UChar> pivot(kReadSize);
  // The pivot pointers persist across calls, so UTF-16 units converted from one chunk but not yet
  // written carry into the next.
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  std::uint64_t produced = 0;
  bool first = true;
  auto convert = [&](std::string_view chunk, bool flush) -> base::Status {
    const char* source = chunk.data();
    for (;;) {
      char* target = out.data();
      UErrorCode e = U_ZERO_ERROR;
      // `first` resets both converters on the first call only; `flush` makes the last call emit
      // any pending state.
      ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                     chunk.data() + chunk.size(), pivot.data(), &pivot_source, &pivot_target,
                     pivot.data() + pivot.size(), first, flush, &e);
      first = false;
      produced += static_cast<std::uint64_t>(target - out.data());
      // On overflow the output buffer is full; its count is taken, the target restarts at the
      // buffer's start and the source resumes where it stopped.
      if (e == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(e)) return std::unexpected(fmt::format("ICU: {}", u_errorName(e)));
      return {};
    }
  };
  auto done = for_each_chunk(input, [&](std::string_view chunk) { return convert(chunk, false); });
  static constexpr char kNothing = 0;  // ICU takes a null source for a NUL-terminated one
  // A final empty call with flush set ends the conversion, so an incomplete trailing sequence is
  // dealt with.
  if (done) done = convert(std::string_view(&kNothing, 0), true);
  if (!done) return std::unexpected(done.error());
  return fmt::format("{} bytes of UTF-8", produced);
}

void print_line(std::string_view label, std::string_view value) {
  fmt::print("{:<28} {}\n", label, value);
  // Flushed so that each line appears at once even when standard output is a pipe.
  std::fflush(stdout);
}

std::optional<int> parse_runs(std::string_view text) {
  int runs = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), runs);
  // Trailing characters, overflow and values below 1 are refused: "3x" and "0" both give nullopt.
  if (ec != std::errc() || end != text.data() + text.size() || runs < 1) return std::nullopt;
  return runs;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // For example, 204,800 KiB gives 200.0.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

std::optional<Figure> measure(std::string_view name, int runs, std::uint64_t input_bytes,
                              const std::function<base::Result<std::string>()>& run) {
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
    // The first run sets the best time; later runs replace it only when faster.
    if (i == 0 || took.count() < best.seconds) best.seconds = took.count();
    note = *result;
  }
  // For example, 200,000,000 bytes in 0.5 s give 400 MB/s.
  best.mb_per_s = static_cast<double>(input_bytes) / 1e6 / best.seconds;
  fmt::print("{:<28} {:8.3f} s {:9.1f} MB/s   ({})\n", name, best.seconds, best.mb_per_s, note);
  std::fflush(stdout);
  return best;
}

}  // namespace bench
