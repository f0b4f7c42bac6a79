// job_bench: the whole split job as the page runs it, with the references that its targets
// name, and the table of those targets.
//   job_bench --invoke PATH [--baseline PATH] [--references PATH] [--rounds N]
//             --case KIND=FILE ...
//   job_bench --invoke PATH [--baseline PATH] [--rounds N] --over-older FILE
// KIND is utf8, gbk, utf16 or big5: the encoding of FILE. For each case, N rounds, each
// running in turn, every one as a process of its own:
// - the job through the command driver (PATH, e.g. build-release/tools/invoke): the wall time
//   of `invoke splitter_file {"filePath":FILE}` (process start, encoding decision, split and
//   the commit renames), the time to its first progress text on standard error, and the
//   driver's peak RSS (wait4); the committed parts are deleted after each run;
// - the same job through the baseline driver (--baseline: a build of an older revision);
// - the rotating plain copy into 95,000,000-byte files and, for GBK, ICU's gb18030
//   conversion to UTF-8 alone (run_reference, beside this program unless --references);
// - a cancel: this program again (--cancel FILE) runs the job on the stand-in shell with the
//   real command handler, sends cancel_split once the split has reported 3%, and prints the
//   latency to the rejection of splitter_file and the time from the call of splitter_file to
//   the first progress text (the figure of the target: the command reaches a program that
//   is already running).
// Running everything apart keeps each figure to its own process: a child started by this
// program inherits this program's peak RSS, so this program stays small.
// Ratios are medians of the rounds' ratios, throughputs medians of the rounds. Run it from a
// release build on a warm cache; it asserts nothing.
//
// --over-older FILE measures the commit over older outputs instead (FILE: a ledger that
// splits into many parts, with no outputs of its stem beside it). Each of N rounds runs, for
// the driver and the baseline driver in turn (which one first alternates by round), a fresh
// split of FILE, the same split again over the outputs that the first one left, and a fresh
// split once more with those outputs moved into the folder STEM-older beside FILE; this
// program then deletes them all, untimed. The last split has no older outputs at its final
// names but as much older data on the disk and in the page cache as the split over them;
// against it, the split over older outputs shows what their replacement costs.
// Of each run: the time to its answer on standard output, and the time from its last
// progress text ("100%": the split has taken the last input bytes) to that answer. That
// second figure covers the rest of the last buffer, the closing of the last part, the
// listing of older outputs and the commit's renames, so it is the commit's time at most; the
// fresh split's figure shows what it is without older outputs.
// Before each split, untimed: this program again (--touch BYTES) uses and frees as much
// memory as the parts will take, so that every split finds the same free memory (see
// run_commit_split); then a sync(), so that the older outputs stand on the disk and no split
// waits for the writeback of the one before. A driver leaves the freeing of what it kept to
// a child that ends after it (tools/invoke.cpp); this program adopts that child and waits
// for it after each run, so that no run overlaps the freeing of the one before, and prints
// that wait.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/process.h"
#include "bench/references.h"
#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/standin_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `argv` to its end. Fails when it cannot start or does not exit with status 0.
base::Result<bench::ChildRun> run_process(std::vector<std::string> argv) {
  const std::string program = argv[0];
  auto run = bench::run_child(std::move(argv));
  if (run && !run->succeeded()) {
    return std::unexpected(fmt::format("{} failed: {}", program, run->out));
  }
  return run;
}

// Runs `invoke splitter_file` on `input`, then deletes the parts that its answer lists.
base::Result<bench::ChildRun> run_driver(const fs::path& invoke, const fs::path& input) {
  auto run = run_process({invoke.string(), "splitter_file",
                          nlohmann::ordered_json{{"filePath", input.string()}}.dump()});
  if (!run) return run;
  auto answer = nlohmann::json::parse(run->out, nullptr, false);
  // An input that fits into one UTF-8 part answers "noop" and leaves nothing behind.
  if (!answer.is_object() ||
      (answer.value("status", "") != "completed" && answer.value("status", "") != "noop")) {
    return std::unexpected(fmt::format("the driver answered: {}", run->out));
  }
  for (const auto& output : answer["outputs"]) fs::remove(output.get<std::string>());
  return run;
}

// Temporary parts left in `dir`.
int leftover_parts(const fs::path& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    count += entry.path().extension() == ".part" ? 1 : 0;
  }
  return count;
}

struct CancelRun {
  double first_text = 0;  // seconds from the call to the first progress text
  double latency = 0;     // seconds from cancel_split to the rejection
};

// Starts splitter_file on `input`, sends cancel_split once "3%" has been reported and waits
// for the answer.
base::Result<CancelRun> cancel_once(const fs::path& input) {
  std::mutex mutex;
  std::condition_variable changed;
  int texts = 0;
  bool at_three_percent = false;
  std::optional<Clock::time_point> first;
  shell::StandinApp app([&](const shell::EmittedEvent& event) {
    if (event.event != "percentage") return;
    std::lock_guard lock(mutex);
    if (++texts == 1) first = Clock::now();
    if (event.payload_json == "\"3%\"") at_three_percent = true;
    changed.notify_all();
  });
  if (!app.state().manage(app::JobControl{})) return std::unexpected(std::string("no state"));

  auto start = Clock::now();
  auto answer = app.start(app::invoke_handler, "splitter_file",
                          nlohmann::ordered_json{{"filePath", input.string()}}, app.main_webview());
  {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::minutes(2), [&] { return at_three_percent; })) {
      return std::unexpected(std::string("the split never reported 3%"));
    }
  }
  auto cancel_at = Clock::now();
  shell::Answer cancelled =
      app.call(app::invoke_handler, "cancel_split", nlohmann::ordered_json::object());
  shell::Answer result = answer.get();
  CancelRun run;
  run.latency = seconds_since(cancel_at);
  run.first_text = std::chrono::duration<double>(*first - start).count();
  if (!cancelled.resolved || result.resolved || result.json.find("已取消") == std::string::npos) {
    return std::unexpected(
        fmt::format("cancel answered {}, the split {}", cancelled.json, result.json));
  }
  if (int left = leftover_parts(input.parent_path()); left > 0) {
    return std::unexpected(fmt::format("{} temporary parts were left", left));
  }
  return run;
}

// The --cancel mode: one cancel, printed as "LATENCY FIRST_TEXT" in seconds.
int cancel_mode(const fs::path& input) {
  auto run = cancel_once(input);
  if (!run) {
    fmt::print("{}\n", run.error());
    return 1;
  }
  fmt::print("{} {}\n", run->latency, run->first_text);
  return 0;
}

struct Case {
  std::string kind;  // utf8, gbk, utf16 or big5
  fs::path input;
  std::uint64_t size = 0;
};

std::string_view label_of(std::string_view kind) {
  if (kind == "utf8") return "UTF-8";
  if (kind == "gbk") return "GBK";
  if (kind == "utf16") return "UTF-16";
  return "Big5";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double max_of(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double mb_per_s(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / 1e6 / seconds;
}

// Round by round, the throughput of `measured` over that of `reference`: over the same input
// that is the reference's time over the measured time.
std::vector<double> ratios(const std::vector<double>& measured,
                           const std::vector<double>& reference) {
  std::vector<double> out;
  for (std::size_t i = 0; i < measured.size() && i < reference.size(); ++i) {
    out.push_back(reference[i] / measured[i]);
  }
  return out;
}

struct Programs {
  fs::path self, invoke, references;
  std::optional<fs::path> baseline;
};

// What the rounds of one case measured; seconds per round, in round order.
struct CaseFigures {
  std::vector<double> job, baseline, copy, icu;
  std::vector<double> first_texts, cancel_latencies, in_process_first_texts;
  double peak_rss_mb = 0;
};

base::Result<CaseFigures> run_case(const Case& c, const Programs& programs, int rounds) {
  const fs::path copy_dir = c.input.parent_path() / "copy";
  fs::create_directories(copy_dir);
  fmt::print("\n{} input {} ({} bytes), {} interleaved rounds\n", label_of(c.kind),
             c.input.string(), c.size, rounds);
  // Warms the page cache.
  if (!bench::memchr_scan(c.input))
    return std::unexpected(fmt::format("cannot read {}", c.input.string()));
  CaseFigures f;
  const std::string references = programs.references.string();
  // One round's steps, each noting its figure; every round starts one step later, so that
  // no measurement always follows the same one.
  std::vector<std::function<base::Result<std::string>()>> steps;
  steps.push_back([&]() -> base::Result<std::string> {
    auto job = run_driver(programs.invoke, c.input);
    if (!job) return std::unexpected(job.error());
    f.job.push_back(job->seconds);
    f.first_texts.push_back(job->first_line);
    f.peak_rss_mb = std::max(f.peak_rss_mb, job->peak_rss_mb);
    return fmt::format("job {:.3f} s ({} texts, first {:.0f} ms, {:.1f} MB)", job->seconds,
                       job->lines, job->first_line * 1e3, job->peak_rss_mb);
  });
  if (programs.baseline) {
    steps.push_back([&]() -> base::Result<std::string> {
      auto old = run_driver(*programs.baseline, c.input);
      if (!old) return std::unexpected("baseline: " + old.error());
      f.baseline.push_back(old->seconds);
      return fmt::format("baseline {:.3f} s", old->seconds);
    });
  }
  steps.push_back([&]() -> base::Result<std::string> {
    auto copy = run_process({references, "copy", c.input.string(), copy_dir.string()});
    if (!copy) return std::unexpected(copy.error());
    f.copy.push_back(copy->seconds);
    return fmt::format("copy {:.3f} s", copy->seconds);
  });
  if (c.kind == "gbk") {
    steps.push_back([&]() -> base::Result<std::string> {
      auto icu = run_process({references, "icu-gb18030", c.input.string()});
      if (!icu) return std::unexpected(icu.error());
      f.icu.push_back(icu->seconds);
      return fmt::format("ICU {:.3f} s", icu->seconds);
    });
  }
  steps.push_back([&]() -> base::Result<std::string> {
    auto cancel = run_process({programs.self.string(), "--cancel", c.input.string()});
    if (!cancel) return std::unexpected("cancel: " + cancel.error());
    double latency = 0, first_text = 0;
    if (std::sscanf(cancel->out.c_str(), "%lf %lf", &latency, &first_text) != 2)
      return std::unexpected("cancel printed: " + cancel->out);
    f.cancel_latencies.push_back(latency);
    f.in_process_first_texts.push_back(first_text);
    return fmt::format("cancel {:.1f} ms", latency * 1e3);
  });
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> notes(steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const std::size_t step = (k + static_cast<std::size_t>(round)) % steps.size();
      auto note = steps[step]();
      if (!note) return std::unexpected(note.error());
      notes[step] = std::move(*note);
    }
    fmt::print("  round {}: {}\n", round + 1, fmt::join(notes, " | "));
    std::fflush(stdout);
  }
  fs::remove(copy_dir);

  std::string line = fmt::format("  medians: job {:.1f} MB/s", mb_per_s(c.size, median(f.job)));
  if (!f.baseline.empty())
    line += fmt::format(", baseline {:.1f} MB/s", mb_per_s(c.size, median(f.baseline)));
  line += fmt::format(", copy {:.1f} MB/s", mb_per_s(c.size, median(f.copy)));
  if (!f.icu.empty()) line += fmt::format(", ICU {:.1f} MB/s", mb_per_s(c.size, median(f.icu)));
  line += fmt::format("; job / copy {:.3f}", median(ratios(f.job, f.copy)));
  if (!f.baseline.empty())
    line += fmt::format(", baseline / copy {:.3f}", median(ratios(f.baseline, f.copy)));
  fmt::print("{}\n  in process: first progress text after {:.1f} ms at worst\n", line,
             max_of(f.in_process_first_texts) * 1e3);
  return f;
}

// One line of the targets' table: what, the figure, the target, and a note.
void target_line(std::string_view what, std::string_view figure, std::string_view target,
                 std::string_view note = {}) {
  fmt::print("{:<36} {:>10}   target {:<10} {}\n", what, figure, target, note);
}

void print_targets(const std::vector<Case>& cases, const std::vector<CaseFigures>& figures,
                   int rounds) {
  fmt::print("\nTargets: whole job through the driver, medians of {} interleaved rounds\n", rounds);
  double rss = 0, first_text = 0, driver_first_text = 0, cancel = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const CaseFigures& f = figures[i];
    const std::string label(label_of(c.kind));
    if (c.kind == "utf8") {
      target_line(label + " split / rotating plain copy",
                  fmt::format("{:.3f}", median(ratios(f.job, f.copy))), ">= 0.50",
                  f.baseline.empty()
                      ? ""
                      : fmt::format("(baseline {:.3f})", median(ratios(f.baseline, f.copy))));
    } else if (c.kind == "gbk") {
      target_line(label + " split / ICU gb18030 alone",
                  fmt::format("{:.3f}", median(ratios(f.job, f.icu))), ">= 1.00",
                  f.baseline.empty()
                      ? ""
                      : fmt::format("(baseline {:.3f})", median(ratios(f.baseline, f.icu))));
    }
    if (!f.baseline.empty()) {
      target_line(label + " split / baseline split",
                  fmt::format("{:.3f}", median(ratios(f.job, f.baseline))), ">= 1.00",
                  fmt::format("({:.1f} vs {:.1f} MB/s)", mb_per_s(c.size, median(f.job)),
                              mb_per_s(c.size, median(f.baseline))));
    } else if (c.kind == "utf16" || c.kind == "big5") {
      target_line(label + " split", fmt::format("{:.1f} MB/s", mb_per_s(c.size, median(f.job))),
                  "no slower", "(no baseline given)");
    }
    rss = std::max(rss, f.peak_rss_mb);
    first_text = std::max(first_text, max_of(f.in_process_first_texts));
    driver_first_text = std::max(driver_first_text, max_of(f.first_texts));
    cancel = std::max(cancel, max_of(f.cancel_latencies));
  }
  target_line("peak RSS of the job, worst", fmt::format("{:.1f} MB", rss), "<= 32 MB");
  // The command reaches a running program: the driver's figure adds its own start-up (the
  // loading of its libraries) and is shown beside the other.
  target_line("first progress text, worst", fmt::format("{:.1f} ms", first_text * 1e3), "<= 100 ms",
              fmt::format("(driver, from its start: {:.1f} ms)", driver_first_text * 1e3));
  target_line("cancel answered, worst", fmt::format("{:.1f} ms", cancel * 1e3), "<= 50 ms");
}

// The outputs of FILE's stem beside it: STEM_N.xml for any number N.
std::vector<fs::path> outputs_beside(const fs::path& input) {
  std::vector<fs::path> found;
  const std::string prefix = input.stem().string() + "_";
  for (const auto& entry : fs::directory_iterator(input.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".xml")) continue;
    const std::string_view number =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    if (!number.empty() &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// One split of the --over-older mode, in seconds: to the answer, from the last progress text
// to the answer, and the wait afterwards for the child that the driver left its freeing to.
struct CommitRun {
  double answer = 0;
  double end_of_split = 0;
  double left_to_child = 0;
};

// The --touch mode: writes to every page of `bytes` of new memory and ends, which hands that
// memory back to the system as pages just used.
int touch_mode(std::uint64_t bytes) {
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return 1;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  for (std::uint64_t i = 0; i < bytes; i += page) static_cast<volatile char*>(at)[i] = 1;
  return 0;
}

// Runs the driver `invoke` on input; `self` is this program, for --touch.
base::Result<CommitRun> run_commit_split(const fs::path& self, const fs::path& invoke,
                                         const fs::path& input) {
  // The memory that the split will fill with parts is used and freed just before it: this
  // system gives free memory back to its host after a while and takes it back slowly, so a
  // split that came right after a large deletion (its pages just freed) ran faster than one
  // that did not, by 10 to 30 %, whatever it did with older outputs.
  std::error_code ec;
  const std::uint64_t touch = fs::file_size(input, ec) / 4 * 5;
  if (auto touched = run_process({self.string(), "--touch", std::to_string(touch)}); !touched) {
    return std::unexpected(touched.error());
  }
  // What the run before wrote is written out first, so that no run waits for the writeback
  // of another's parts.
  sync();
  auto run = run_process({invoke.string(), "splitter_file",
                          nlohmann::ordered_json{{"filePath", input.string()}}.dump()});
  CommitRun r;
  r.left_to_child = bench::reap_orphans();
  if (!run) return std::unexpected(run.error());
  auto answer = nlohmann::json::parse(run->out, nullptr, false);
  if (!answer.is_object() || answer.value("status", "") != "completed") {
    return std::unexpected(fmt::format("the driver answered: {}", run->out));
  }
  if (run->first_out < 0 || run->last_line < 0 || !run->err.ends_with("\n100%\n")) {
    return std::unexpected(std::string("the driver's last progress text was not 100%"));
  }
  r.answer = run->first_out;
  r.end_of_split = run->first_out - run->last_line;
  return r;
}

// The rounds of one driver in the --over-older mode, seconds per round in round order.
struct CommitFigures {
  std::vector<double> fresh, over, aside, fresh_end, over_end, left_to_child;
};

// A fresh split of input, the same over the outputs it left, and a fresh split again with
// those outputs moved into the folder `aside`; then all their outputs deleted.
base::Result<std::string> commit_round(const fs::path& self, const fs::path& invoke,
                                       const fs::path& input, const fs::path& aside,
                                       CommitFigures& f) {
  auto fresh = run_commit_split(self, invoke, input);
  auto over = fresh ? run_commit_split(self, invoke, input) : fresh;
  std::error_code ec;
  fs::create_directory(aside, ec);
  for (const fs::path& output : outputs_beside(input)) {
    fs::rename(output, aside / output.filename(), ec);
  }
  auto beside = over ? run_commit_split(self, invoke, input) : over;
  for (const fs::path& output : outputs_beside(input)) fs::remove(output, ec);
  fs::remove_all(aside, ec);
  if (!beside) return std::unexpected(beside.error());
  f.fresh.push_back(fresh->answer);
  f.fresh_end.push_back(fresh->end_of_split);
  f.over.push_back(over->answer);
  f.over_end.push_back(over->end_of_split);
  f.left_to_child.push_back(over->left_to_child);
  f.aside.push_back(beside->answer);
  return fmt::format(
      "fresh {:.3f} s (end {:.1f} ms), over older {:.3f} s (end {:.1f} ms, {:.2f} s left to its "
      "child), fresh with older aside {:.3f} s",
      fresh->answer, fresh->end_of_split * 1e3, over->answer, over->end_of_split * 1e3,
      over->left_to_child, beside->answer);
}

// Medians of one driver's rounds, on one line.
std::string commit_medians(const CommitFigures& f) {
  return fmt::format(
      "fresh {:.3f} s, over older {:.3f} s, fresh with older aside {:.3f} s; over older / fresh "
      "{:.3f}, over older / fresh with older aside {:.3f}; end of split: fresh {:.1f} ms, over "
      "older {:.1f} ms; left to its child {:.2f} s",
      median(f.fresh), median(f.over), median(f.aside), median(ratios(f.fresh, f.over)),
      median(ratios(f.aside, f.over)), median(f.fresh_end) * 1e3, median(f.over_end) * 1e3,
      median(f.left_to_child));
}

int commit_mode(const Programs& programs, const fs::path& input, int rounds) {
  if (auto adopted = bench::adopt_orphans(); !adopted) {
    fmt::print("cannot adopt the drivers' children: {}\n", adopted.error());
    return 1;
  }
  const fs::path aside = input.parent_path() / (input.stem().string() + "-older");
  std::error_code ec;
  if (!outputs_beside(input).empty() || fs::exists(aside, ec)) {
    fmt::print("outputs of {} or {} stand beside it; remove them first\n", input.string(),
               aside.string());
    return 1;
  }
  if (!bench::memchr_scan(input)) {
    fmt::print("cannot read {}\n", input.string());
    return 1;
  }
  fmt::print("\nCommit over older outputs: {} ({} bytes), {} interleaved rounds\n", input.string(),
             fs::file_size(input, ec), rounds);
  struct Driver {
    std::string_view label;
    fs::path invoke;
    CommitFigures figures;
  };
  std::vector<Driver> drivers = {{"driver", programs.invoke, {}}};
  if (programs.baseline) drivers.push_back({"baseline", *programs.baseline, {}});
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> notes(drivers.size());
    for (std::size_t k = 0; k < drivers.size(); ++k) {
      const std::size_t d = (k + static_cast<std::size_t>(round)) % drivers.size();
      auto note = commit_round(programs.self, drivers[d].invoke, input, aside, drivers[d].figures);
      if (!note) {
        fmt::print("{} failed: {}\n", drivers[d].label, note.error());
        return 1;
      }
      notes[d] = fmt::format("{}: {}", drivers[d].label, *note);
    }
    fmt::print("  round {}: {}\n", round + 1, fmt::join(notes, " | "));
    std::fflush(stdout);
  }
  for (const Driver& d : drivers)
    fmt::print("  medians, {}: {}\n", d.label, commit_medians(d.figures));

  fmt::print("\nTargets: split over its own older outputs, medians of {} interleaved rounds\n",
             rounds);
  const CommitFigures& f = drivers[0].figures;
  const CommitFigures* old = programs.baseline ? &drivers[1].figures : nullptr;
  target_line(
      "over older / fresh, to the answer", fmt::format("{:.3f}", median(ratios(f.fresh, f.over))),
      "<= 1.15",
      fmt::format(
          "({:.3f} against the fresh split with older aside{})", median(ratios(f.aside, f.over)),
          old ? fmt::format("; baseline {:.3f}, {:.3f}", median(ratios(old->fresh, old->over)),
                            median(ratios(old->aside, old->over)))
              : ""));
  target_line(
      "over older: last text to the answer", fmt::format("{:.1f} ms", median(f.over_end) * 1e3),
      "<= 50 ms",
      fmt::format("(fresh {:.1f} ms{})", median(f.fresh_end) * 1e3,
                  old ? fmt::format("; baseline {:.1f} ms", median(old->over_end) * 1e3) : ""));
  return 0;
}

int usage(std::string_view why) {
  fmt::print(stderr,
             "job_bench: {}\nusage: job_bench --invoke PATH [--baseline PATH] [--references "
             "PATH] [--rounds N] --case utf8|gbk|utf16|big5=FILE ...\n"
             "       job_bench --invoke PATH [--baseline PATH] [--rounds N] --over-older FILE\n",
             why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--cancel") return cancel_mode(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "--touch") {
    std::uint64_t bytes = 0;
    const std::string_view text = argv[2];
    auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (parsed != std::errc() || end != text.data() + text.size()) return usage("--touch BYTES");
    return touch_mode(bytes);
  }
  std::error_code ec;
  Programs programs;
  programs.self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return usage(fmt::format("cannot find this program: {}", ec.message()));
  programs.references = programs.self.parent_path() / "run_reference";
  int rounds = 3;
  std::vector<Case> cases;
  std::optional<fs::path> over_older;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--invoke") {
      programs.invoke = fs::absolute(value);
    } else if (flag == "--baseline") {
      programs.baseline = fs::absolute(value);
    } else if (flag == "--references") {
      programs.references = fs::absolute(value);
    } else if (flag == "--rounds") {
      auto parsed = bench::parse_runs(value);
      if (!parsed) return usage("--rounds wants a positive number");
      rounds = *parsed;
    } else if (flag == "--over-older") {
      over_older = fs::absolute(value);
    } else if (flag == "--case") {
      auto eq = value.find('=');
      Case c{std::string(value.substr(0, eq)), fs::path()};
      if (eq == std::string_view::npos ||
          (c.kind != "utf8" && c.kind != "gbk" && c.kind != "utf16" && c.kind != "big5")) {
        return usage(fmt::format("--case wants KIND=FILE, not {}", value));
      }
      c.input = fs::absolute(value.substr(eq + 1));
      c.size = fs::file_size(c.input, ec);
      if (ec) return usage(fmt::format("cannot read {}: {}", c.input.string(), ec.message()));
      cases.push_back(std::move(c));
    } else {
      return usage(fmt::format("unknown option {}", flag));
    }
  }
  if (argc % 2 == 0 || programs.invoke.empty() || cases.empty() == !over_older)
    return usage("--invoke and either --over-older or at least one --case are needed");
  if (over_older) return commit_mode(programs, *over_older, rounds);

  std::vector<CaseFigures> figures;
  for (const Case& c : cases) {
    auto f = run_case(c, programs, rounds);
    if (!f) {
      fmt::print("{} failed: {}\n", label_of(c.kind), f.error());
      return 1;
    }
    figures.push_back(std::move(*f));
  }
  print_targets(cases, figures, rounds);
  return 0;
}
