// job_bench: the whole split job as the page runs it, against the rotating plain copy.
//   job_bench --invoke PATH --input FILE [--runs N]
// 1. Through the command driver (PATH, e.g. build-release/tools/invoke): the wall time of
//    `invoke splitter_file {"filePath":FILE}` (process start, encoding decision, split and the
//    commit renames) and the time to its first progress text on standard error; the committed
//    parts are deleted after each run.
// 2. In this process, on the stand-in shell with the real command handler: the cancel
//    latency, from the call of cancel_split (sent once the split has reported 3%) to the
//    rejection of splitter_file, and that no temporary part is left.
// Run it from a release build; it asserts nothing.

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/references.h"
#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/standin_shell.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DriverRun {
  double seconds = 0;
  double first_text = -1;  // seconds to the first progress line; -1 when none came
  int texts = 0;
  double peak_rss_mib = 0;
  std::string answer;  // the driver's standard output
};

// Runs `invoke splitter_file` on `input` with its standard error and output in pipes, then
// deletes the parts that its answer lists.
base::Result<DriverRun> run_driver(const fs::path& invoke, const fs::path& input) {
  std::string args = nlohmann::ordered_json{{"filePath", input.string()}}.dump();
  int err_pipe[2], out_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe failed"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::string program = invoke.string(), command = "splitter_file";
  std::vector<char*> argv = {program.data(), command.data(), args.data(), nullptr};

  DriverRun run;
  auto start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(err_pipe[0]);
    close(out_pipe[0]);
    return std::unexpected(fmt::format("cannot start {}: {}", program, std::strerror(spawned)));
  }
  // The answer is one short line written at the end, so reading the progress lines to their
  // end first cannot block the driver on a full output pipe.
  std::array<char, 4096> buf;
  for (ssize_t n; (n = read(err_pipe[0], buf.data(), buf.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int lines = static_cast<int>(std::count(buf.begin(), buf.begin() + n, '\n'));
    if (lines > 0 && run.texts == 0) run.first_text = seconds_since(start);
    run.texts += lines;
  }
  for (ssize_t n; (n = read(out_pipe[0], buf.data(), buf.size())) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.answer.append(buf.data(), static_cast<std::size_t>(n));
  }
  close(err_pipe[0]);
  close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = seconds_since(start);
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;

  auto answer = nlohmann::json::parse(run.answer, nullptr, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answer.is_object() ||
      answer.value("status", "") != "completed") {
    return std::unexpected(fmt::format("the driver answered: {}", run.answer));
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
  std::string rejection;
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
  run.rejection = result.json;
  if (!cancelled.resolved || result.resolved || result.json.find("已取消") == std::string::npos) {
    return std::unexpected(
        fmt::format("cancel answered {}, the split {}", cancelled.json, result.json));
  }
  if (int left = leftover_parts(input.parent_path()); left > 0) {
    return std::unexpected(fmt::format("{} temporary parts were left", left));
  }
  return run;
}

int usage(std::string_view why) {
  fmt::print(stderr, "job_bench: {}\nusage: job_bench --invoke PATH --input FILE [--runs N]\n",
             why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path invoke, input;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--invoke") {
      invoke = value;
    } else if (flag == "--input") {
      input = fs::absolute(value);
    } else if (flag == "--runs") {
      auto parsed = bench::parse_runs(value);
      if (!parsed) return usage("--runs wants a positive number");
      runs = *parsed;
    } else {
      return usage(fmt::format("unknown option {}", flag));
    }
  }
  if (argc % 2 == 0 || invoke.empty() || input.empty())
    return usage("--invoke and --input are needed");
  std::error_code ec;
  std::uint64_t size = fs::file_size(input, ec);
  if (ec) return usage(fmt::format("cannot read {}: {}", input.string(), ec.message()));
  fs::path copy_dir = input.parent_path() / "copy";
  fs::create_directories(copy_dir);

  fmt::print("input {} ({} bytes), best of {} runs\n", input.string(), size, runs);
  if (!bench::memchr_scan(input)) return 1;  // warms the page cache

  double first_text_worst = 0, driver_rss = 0;
  int texts = 0;
  auto job =
      bench::measure("whole job via the driver", runs, size, [&]() -> base::Result<std::string> {
        auto run = run_driver(invoke, input);
        if (!run) return std::unexpected(run.error());
        first_text_worst = std::max(first_text_worst, run->first_text);
        driver_rss = std::max(driver_rss, run->peak_rss_mib);
        texts = run->texts;
        return fmt::format("{} progress texts", texts);
      });
  auto copy = bench::measure("rotating plain copy", runs, size,
                             [&] { return bench::rotating_copy(input, copy_dir); });
  fs::remove(copy_dir);
  if (job && copy) {
    bench::print_line("job / rotating copy",
                      fmt::format("{:8.3f}", job->mb_per_s / copy->mb_per_s));
  }
  if (job) {
    bench::print_line("first progress text, driver",
                      fmt::format("{:8.3f} s at worst", first_text_worst));
    bench::print_line("peak RSS of the driver",
                      fmt::format("{:8.1f} MiB (target <= 32 MB)", driver_rss));
  }

  std::vector<double> latencies, firsts;
  for (int i = 0; i < runs; ++i) {
    auto run = cancel_once(input);
    if (!run) {
      fmt::print("cancel run failed: {}\n", run.error());
      return 1;
    }
    latencies.push_back(run->latency);
    firsts.push_back(run->first_text);
  }
  std::sort(latencies.begin(), latencies.end());
  bench::print_line(
      "first progress text, in-proc",
      fmt::format("{:8.4f} s at worst", *std::max_element(firsts.begin(), firsts.end())));
  bench::print_line("cancel latency", fmt::format("{:8.4f} s median, {:.4f} s at worst ({} runs)",
                                                  latencies[latencies.size() / 2], latencies.back(),
                                                  latencies.size()));
  return job && copy ? 0 : 1;
}
