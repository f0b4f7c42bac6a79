// bounds_bench: the split's memory, time and cancel latency on hostile or broken inputs, to
// show whether its memory stays bounded whatever the input. A developer tool; it asserts
// nothing.
//   bounds_bench --invoke PATH --work DIR [--size BYTES] [--rounds R] [--timeout S]
//                [--rss-limit MB] [--cancel-at MS[,MS…]] [--case NAME[=BYTES]] …
// The cases are gen_hostile's (beside this program; all of `gen_hostile --list` when no
// --case is given), each of BYTES bytes (--size, 1,000,000,000 unless the case names its
// own). For each case, in DIR/NAME/, every step a process of its own:
// - gen_hostile writes the input;
// - the job through the command driver (PATH, e.g. build-release/tools/invoke): the answer of
//   `invoke splitter_file {"filePath":FILE}`, the driver's peak RSS (wait4) and wall time;
// - for each cancel time T (--cancel-at, 0 and 1000 ms), R rounds (3) of this program again
//   (--cancel FILE T): the job on the stand-in shell with the real command handler, with
//   cancel_split sent T ms after the call of splitter_file (at 0, as soon as the split holds
//   the split slot, before the split loop starts); it prints the time from cancel_split to the
//   answer, and the answer;
// - for each cancel time T, R rounds of the driver with SIGINT sent T ms after its start (1 ms
//   at least): the time from the signal to the driver's end, and its answer.
// A run still going after --timeout seconds (300) or past --rss-limit MB of resident memory
// (8000; 0 for none) is killed and reported so. After each run everything but the input is
// deleted from DIR/NAME, and the folder after the case. Ends with one table.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/standin_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::string_view;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The text a JSON string holds, or the JSON text itself for any other value.
std::string display_text(const std::string& json_text) {
  auto value = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json_text;
}

// The --cancel mode: starts splitter_file on input, sends cancel_split `delay_ms` after the
// call and prints "rejected|resolved SECONDS TEXT": the time from cancel_split to the answer,
// and the answer; or "ended SECONDS TEXT", SECONDS from the call, when the answer came first.
int cancel_mode(const fs::path& input, int delay_ms) {
  shell::StandinApp app;
  if (!app.state().manage(app::JobControl{})) {
    fmt::print("no state\n");
    return 1;
  }
  auto start = Clock::now();
  auto answer = app.start(app::invoke_handler, "splitter_file",
                          nlohmann::ordered_json{{"filePath", input.string()}}, app.main_webview());
  // splitter_file runs as a task and discards a cancel that comes before it holds the split
  // slot, so the earliest cancel waits for that (and for the flag's clearing right after it).
  const auto& running = *app::job_control_state(app).running;
  while (!running.load() &&
         answer.wait_for(std::chrono::microseconds(20)) != std::future_status::ready) {
  }
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (answer.wait_until(start + std::chrono::milliseconds(delay_ms)) == std::future_status::ready) {
    fmt::print("ended {} {}\n", seconds_since(start), display_text(answer.get().json));
    return 0;
  }
  auto cancel_at = Clock::now();
  shell::Answer cancelled =
      app.call(app::invoke_handler, "cancel_split", nlohmann::ordered_json::object());
  shell::Answer result = answer.get();
  const double latency = seconds_since(cancel_at);
  if (!cancelled.resolved) {
    fmt::print("cancel_split answered {}\n", cancelled.json);
    return 1;
  }
  fmt::print("{} {} {}\n", result.resolved ? "resolved" : "rejected", latency,
             display_text(result.json));
  return 0;
}

// text on one line, cut after `limit` characters (UTF-8 code points) with "…".
std::string shorten(string_view text, std::size_t limit = 80) {
  std::string out;
  std::size_t characters = 0;
  for (char c : text) {
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_character && ++characters > limit) return out + "…";
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// How a run that did not exit on its own ended, or its exit: "timeout", "over 8000 MB", …
std::string end_text(const bench::ChildRun& run, const bench::ChildLimits& limits) {
  switch (run.end) {
    case bench::ChildEnd::kTimedOut:
      return fmt::format("timeout ({:.0f} s)", limits.timeout_s);
    case bench::ChildEnd::kOverMemory:
      return fmt::format("over {:.0f} MB", limits.rss_limit_mb);
    case bench::ChildEnd::kSignalled:
      return fmt::format("signal {}", run.status);
    case bench::ChildEnd::kExited:
      break;
  }
  return fmt::format("exit {}: {}", run.status, shorten(run.out.empty() ? run.err : run.out));
}

// Deletes everything in dir but `keep`; the count of entries deleted.
int clean_folder(const fs::path& dir, const fs::path& keep) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path() == keep) continue;
    std::error_code ec;
    fs::remove_all(entry.path(), ec);
    ++count;
  }
  return count;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct CaseSpec {
  std::string name;
  std::uint64_t size = 0;
};

struct Options {
  fs::path self, invoke, generator, work;
  int rounds = 3;
  std::vector<int> cancel_at_ms = {0, 1000};
  bench::ChildLimits limits{300, 8000};
  std::vector<CaseSpec> cases;
};

// The rounds of one cancel time.
struct CancelFigures {
  std::vector<double> latencies;        // seconds, of the rounds where cancel_split was sent
  std::map<std::string, int> answers;   // each answer's text and how many rounds gave it
  std::vector<std::string> other_ends;  // "ended", "timeout …", … of the other rounds
};

struct CaseFigures {
  CaseSpec spec;
  std::string answer;                // the driver's answer, shortened, or how its run ended
  std::optional<double> largest_mb;  // the largest committed part
  double peak_rss_mb = 0;
  double seconds = 0;
  std::vector<CancelFigures> cancels;  // in the order of Options::cancel_at_ms
  // The driver's Ctrl-C: from the SIGINT to the driver's end, at the same times.
  std::vector<CancelFigures> interrupts;
};

// Runs the driver once: its figures and answer; the parts it committed are measured, then
// deleted with everything else but the input.
void run_driver(const Options& options, const fs::path& input, CaseFigures& f) {
  auto run = bench::run_child({options.invoke.string(), "splitter_file",
                               nlohmann::ordered_json{{"filePath", input.string()}}.dump()},
                              options.limits);
  if (!run) {
    f.answer = run.error();
    return;
  }
  f.peak_rss_mb = run->peak_rss_mb;
  f.seconds = run->seconds;
  auto answer = nlohmann::json::parse(run->out, nullptr, false);
  if (run->succeeded() && answer.is_object() && answer.contains("outputs")) {
    std::uint64_t largest = 0;
    for (const auto& output : answer["outputs"]) {
      std::error_code ec;
      largest = std::max<std::uint64_t>(largest, fs::file_size(output.get<std::string>(), ec));
    }
    f.answer = answer.value("status", "?");
    if (!answer["outputs"].empty()) {
      f.answer += fmt::format(", {} parts", answer["outputs"].size());
      f.largest_mb = static_cast<double>(largest) / 1e6;
    }
  } else if (run->end == bench::ChildEnd::kExited && run->status == 1) {
    f.answer = shorten(run->out);  // the rejection's text
  } else {
    f.answer = end_text(*run, options.limits);
  }
  clean_folder(input.parent_path(), input);
  fmt::print("  split: {:.2f} s, peak RSS {:.1f} MB: {}{}\n", f.seconds, f.peak_rss_mb, f.answer,
             f.largest_mb ? fmt::format(", largest {:.1f} MB", *f.largest_mb) : "");
}

// Runs the rounds of one cancel time; a round that is killed ends them, as the next would be.
CancelFigures run_cancels(const Options& options, const fs::path& input, int delay_ms) {
  CancelFigures c;
  std::vector<std::string> notes;
  for (int round = 0; round < options.rounds; ++round) {
    auto run = bench::run_child(
        {options.self.string(), "--cancel", input.string(), std::to_string(delay_ms)},
        options.limits);
    const int left = clean_folder(input.parent_path(), input);
    if (!run || !run->succeeded()) {
      std::string end = run ? end_text(*run, options.limits) : run.error();
      c.other_ends.push_back(end);
      notes.push_back(end);
      if (!run || run->end != bench::ChildEnd::kExited) break;
      continue;
    }
    // "KIND SECONDS TEXT"
    string_view out = run->out;
    const std::size_t kind_end = out.find(' ');
    const std::size_t seconds_end =
        kind_end == string_view::npos ? kind_end : out.find(' ', kind_end + 1);
    if (seconds_end == string_view::npos) {
      c.other_ends.push_back("printed: " + shorten(out));
      notes.push_back(c.other_ends.back());
      continue;
    }
    const string_view kind = out.substr(0, kind_end);
    double seconds = 0;
    std::from_chars(out.data() + kind_end + 1, out.data() + seconds_end, seconds);
    std::string text = shorten(out.substr(seconds_end + 1));
    if (left > 0 && kind == "rejected") text += fmt::format(" ({} files left)", left);
    if (kind == "ended") {
      c.other_ends.push_back("ended");
      notes.push_back(fmt::format("ended after {:.0f} ms", seconds * 1e3));
      ++c.answers["ended first: " + text];
    } else {
      c.latencies.push_back(seconds);
      // The split went on to its end, or stopped for a reason of its own.
      if (kind == "resolved") c.other_ends.push_back("resolved");
      if (kind == "rejected" && text.find("已取消") == std::string::npos) {
        c.other_ends.push_back("other text");
      }
      notes.push_back(fmt::format("{:.1f} ms", seconds * 1e3));
      ++c.answers[std::string(kind == "resolved" ? "resolved: " : "") + text];
    }
  }
  fmt::print("  cancel at {} ms: {}\n", delay_ms, fmt::join(notes, " | "));
  return c;
}

// Runs the driver `rounds` times with a SIGINT `delay_ms` after its start (1 ms at least:
// earlier the signal ends the process before the driver has begun) and notes the time from
// the signal to its end and its answer.
CancelFigures run_interrupts(const Options& options, const fs::path& input, int delay_ms) {
  CancelFigures c;
  std::vector<std::string> notes;
  bench::ChildLimits limits = options.limits;
  limits.interrupt_at_s = std::max(delay_ms, 1) / 1e3;
  for (int round = 0; round < options.rounds; ++round) {
    auto run = bench::run_child({options.invoke.string(), "splitter_file",
                                 nlohmann::ordered_json{{"filePath", input.string()}}.dump()},
                                limits);
    const int left = clean_folder(input.parent_path(), input);
    if (!run || (run->end != bench::ChildEnd::kExited && run->end != bench::ChildEnd::kSignalled)) {
      c.other_ends.push_back(run ? end_text(*run, options.limits) : run.error());
      notes.push_back(c.other_ends.back());
      break;
    }
    if (run->interrupted_at < 0) {
      c.other_ends.push_back("ended");
      notes.push_back(fmt::format("ended after {:.0f} ms", run->seconds * 1e3));
      continue;
    }
    const double latency = run->seconds - run->interrupted_at;
    c.latencies.push_back(latency);
    std::string text = run->end == bench::ChildEnd::kSignalled
                           ? fmt::format("died of signal {}", run->status)
                           : shorten(run->out);
    if (left > 0) text += fmt::format(" ({} files left)", left);
    if (text.find("已取消") == std::string::npos) c.other_ends.push_back("other text");
    notes.push_back(fmt::format("{:.1f} ms", latency * 1e3));
    ++c.answers[text];
  }
  fmt::print("  Ctrl-C at {} ms: {}\n", delay_ms, fmt::join(notes, " | "));
  return c;
}

// Generates one case's input, measures it, and deletes its folder.
CaseFigures run_case(const Options& options, const CaseSpec& spec) {
  CaseFigures f;
  f.spec = spec;
  const fs::path dir = options.work / spec.name;
  const fs::path input = dir / (spec.name + ".xml");
  fs::create_directories(dir);
  fmt::print("\n{}: {} bytes\n", spec.name, spec.size);
  std::fflush(stdout);
  auto made = bench::run_child({options.generator.string(), "--case", spec.name, "--size",
                                std::to_string(spec.size), "--out", input.string()},
                               {options.limits.timeout_s, 0});
  std::error_code ec;
  if (!made || !made->succeeded() || fs::file_size(input, ec) != spec.size) {
    f.answer = "not generated: " + (made ? end_text(*made, options.limits) : made.error());
  } else {
    fmt::print("  generated in {:.1f} s\n", made->seconds);
    run_driver(options, input, f);
    for (int delay_ms : options.cancel_at_ms) {
      std::fflush(stdout);
      f.cancels.push_back(run_cancels(options, input, delay_ms));
    }
    for (int delay_ms : options.cancel_at_ms) {
      std::fflush(stdout);
      f.interrupts.push_back(run_interrupts(options, input, delay_ms));
    }
  }
  fs::remove_all(dir, ec);
  std::fflush(stdout);
  return f;
}

// A table cell for the rounds of one cancel time: "median/worst" in ms, then the other ends.
std::string cancel_cell(const CancelFigures& c) {
  std::vector<std::string> parts;
  if (!c.latencies.empty()) {
    parts.push_back(fmt::format("{:.1f}/{:.1f}", median(c.latencies) * 1e3,
                                *std::max_element(c.latencies.begin(), c.latencies.end()) * 1e3));
  }
  std::vector<std::string> ends = c.other_ends;
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  parts.insert(parts.end(), ends.begin(), ends.end());
  return fmt::format("{}", fmt::join(parts, " "));
}

void print_table(const Options& options, const std::vector<CaseFigures>& figures) {
  fmt::print(
      "\nBounds: peak RSS and wall time of the driver; cancel latency in ms from "
      "cancel_split to the answer, median/worst of {} rounds\n",
      options.rounds);
  std::string header = fmt::format("{:<18} {:>13} {:>11} {:>8} {:>10}", "case", "input bytes",
                                   "peak RSS MB", "wall s", "largest MB");
  for (int delay_ms : options.cancel_at_ms) {
    header += fmt::format(" {:>24}", fmt::format("cancel at {} ms", delay_ms));
  }
  for (int delay_ms : options.cancel_at_ms) {
    header += fmt::format(" {:>24}", fmt::format("Ctrl-C at {} ms", delay_ms));
  }
  fmt::print("{}  answer\n", header);
  for (const CaseFigures& f : figures) {
    std::string line = fmt::format("{:<18} {:>13} {:>11.1f} {:>8.2f} {:>10}", f.spec.name,
                                   f.spec.size, f.peak_rss_mb, f.seconds,
                                   f.largest_mb ? fmt::format("{:.1f}", *f.largest_mb) : "-");
    for (std::size_t i = 0; i < options.cancel_at_ms.size(); ++i) {
      line += fmt::format(" {:>24}", i < f.cancels.size() ? cancel_cell(f.cancels[i]) : "-");
    }
    for (std::size_t i = 0; i < options.cancel_at_ms.size(); ++i) {
      line += fmt::format(" {:>24}", i < f.interrupts.size() ? cancel_cell(f.interrupts[i]) : "-");
    }
    fmt::print("{}  {}\n", line, f.answer);
  }
  fmt::print("\nAnswers after cancel_split (rounds × text):\n");
  for (const CaseFigures& f : figures) {
    for (std::size_t i = 0; i < f.cancels.size(); ++i) {
      for (const auto& [text, count] : f.cancels[i].answers) {
        fmt::print("  {} at {} ms: {} × {}\n", f.spec.name, options.cancel_at_ms[i], count, text);
      }
    }
    for (std::size_t i = 0; i < f.interrupts.size(); ++i) {
      for (const auto& [text, count] : f.interrupts[i].answers) {
        fmt::print("  {} Ctrl-C at {} ms: {} × {}\n", f.spec.name, options.cancel_at_ms[i], count,
                   text);
      }
    }
  }
}

std::optional<std::uint64_t> parse_number(string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "0,1000": the cancel times in ms.
std::optional<std::vector<int>> parse_times(string_view text) {
  std::vector<int> times;
  while (true) {
    const std::size_t comma = text.find(',');
    auto value = parse_number(text.substr(0, comma));
    if (!value || *value > 3'600'000) return std::nullopt;
    times.push_back(static_cast<int>(*value));
    if (comma == string_view::npos) return times;
    text.remove_prefix(comma + 1);
  }
}

// The case names of `gen_hostile --list`, the first word of each line.
base::Result<std::vector<std::string>> list_cases(const fs::path& generator) {
  auto run = bench::run_child({generator.string(), "--list"});
  if (!run) return std::unexpected(run.error());
  if (!run->succeeded()) return std::unexpected(generator.string() + " --list failed");
  std::vector<std::string> names;
  string_view out = run->out;
  while (!out.empty()) {
    const std::size_t line_end = std::min(out.find('\n'), out.size());
    names.emplace_back(out.substr(0, std::min(out.find(' '), line_end)));
    out.remove_prefix(std::min(line_end + 1, out.size()));
  }
  return names;
}

int usage(string_view why) {
  fmt::print(stderr,
             "bounds_bench: {}\nusage: bounds_bench --invoke PATH --work DIR [--size BYTES] "
             "[--rounds R] [--timeout S] [--rss-limit MB] [--cancel-at MS[,MS…]] "
             "[--case NAME[=BYTES]] …\n",
             why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && string_view(argv[1]) == "--cancel") {
    auto delay = parse_number(argv[3]);
    if (!delay) return usage("--cancel wants FILE MS");
    return cancel_mode(argv[2], static_cast<int>(*delay));
  }
  std::error_code ec;
  Options options;
  options.self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return usage(fmt::format("cannot find this program: {}", ec.message()));
  options.generator = options.self.parent_path() / "gen_hostile";
  std::uint64_t size = 1'000'000'000;
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> named;
  for (int i = 1; i + 1 < argc; i += 2) {
    string_view flag = argv[i], value = argv[i + 1];
    auto number = parse_number(value);
    if (flag == "--invoke") {
      options.invoke = fs::absolute(value);
    } else if (flag == "--work") {
      options.work = fs::absolute(value);
    } else if (flag == "--size" && number && *number > 0) {
      size = *number;
    } else if (flag == "--rounds" && number && *number > 0 && *number < 1000) {
      options.rounds = static_cast<int>(*number);
    } else if (flag == "--timeout" && number && *number > 0) {
      options.limits.timeout_s = static_cast<double>(*number);
    } else if (flag == "--rss-limit" && number) {
      options.limits.rss_limit_mb = static_cast<double>(*number);
    } else if (flag == "--cancel-at") {
      auto times = parse_times(value);
      if (!times) return usage(fmt::format("--cancel-at wants MS[,MS…], not {}", value));
      options.cancel_at_ms = std::move(*times);
    } else if (flag == "--case") {
      const std::size_t eq = value.find('=');
      std::optional<std::uint64_t> bytes;
      if (eq != string_view::npos) {
        bytes = parse_number(value.substr(eq + 1));
        if (!bytes) return usage(fmt::format("--case wants NAME[=BYTES], not {}", value));
      }
      named.emplace_back(std::string(value.substr(0, eq)), bytes);
    } else {
      return usage(fmt::format("{} {}: unknown option or bad value", flag, value));
    }
  }
  if (argc % 2 == 0 || options.invoke.empty() || options.work.empty())
    return usage("--invoke and --work are needed");
  if (named.empty()) {
    auto names = list_cases(options.generator);
    if (!names) return usage(names.error());
    for (std::string& name : *names) named.emplace_back(std::move(name), std::nullopt);
  }
  for (auto& [name, bytes] : named) options.cases.push_back({name, bytes.value_or(size)});

  // The largest input and, at most, as much again in parts, with a margin.
  std::uint64_t largest = 0;
  for (const CaseSpec& spec : options.cases) largest = std::max(largest, spec.size);
  const std::uint64_t needed = 2 * largest + 100'000'000;
  const fs::space_info space = fs::space(options.work, ec);
  if (ec) return usage(fmt::format("cannot ask {}: {}", options.work.string(), ec.message()));
  if (space.available < needed) {
    fmt::print(
        "bounds_bench: not enough free disk space in {}: {:.0f} MB available, {:.0f} MB "
        "needed\n",
        options.work.string(), static_cast<double>(space.available) / 1e6,
        static_cast<double>(needed) / 1e6);
    return 1;
  }
  fmt::print(
      "bounds_bench: {} cases in {} ({:.0f} MB free), {} rounds per cancel time, "
      "timeout {:.0f} s, RSS limit {:.0f} MB\n",
      options.cases.size(), options.work.string(), static_cast<double>(space.available) / 1e6,
      options.rounds, options.limits.timeout_s, options.limits.rss_limit_mb);

  std::vector<CaseFigures> figures;
  for (const CaseSpec& spec : options.cases) figures.push_back(run_case(options, spec));
  print_table(options, figures);
  return 0;
}
