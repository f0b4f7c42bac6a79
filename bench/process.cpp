/*
 * Starts a program with posix_spawn, its standard output and error sent into two pipes, then polls
 * both pipes until each reaches end of file. Between waits it records when standard error lines
 * and the first standard output bytes arrive, sends the scheduled SIGINT, and kills the child once
 * a time or memory limit is passed. Only after both pipes close does it reap the child with wait4,
 * taking its status and peak RSS from the kernel. adopt_orphans must be called before the runs so
 * that reap_orphans can later wait for descendants that outlived their parent.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

// posix_spawn is handed this process's environment, so the child sees the same variables.
extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The resident set of process `pid` now, in 10^6 bytes; 0 when it cannot be read.
double resident_mb(pid_t pid) {
  std::FILE* statm = std::fopen(fmt::format("/proc/{}/statm", pid).c_str(), "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  // statm's first two fields are the total and resident sizes in pages; only the resident one is
  // used.
  int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  // For example, 25,000 resident pages of 4096 bytes give 102.4.
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

}  // namespace

base::Result<ChildRun> run_child(std::vector<std::string> argv, const ChildLimits& limits) {
  int err_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except for the dup2 copies on descriptors 1 and
  // 2, which do not carry the flag.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(err_pipe[0]);
    close(err_pipe[1]);
    return std::unexpected(std::string("pipe failed"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  // The pointers point into `argv`'s own strings, which live as long as this call because `argv`
  // is taken by value.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  ChildRun run;
  auto start = Clock::now();
  pid_t pid = 0;
  // args[0] is taken as a path; posix_spawn does not search PATH.
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here, or read would never see end of file and the loop below
  // would not end.
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (spawned != 0) {
    close(err_pipe[0]);
    close(out_pipe[0]);
    return std::unexpected(fmt::format("cannot start {}: {}", argv[0], std::strerror(spawned)));
  }
  // With a limit, the pipes are polled in short waits so that the limit is checked between
  // them; the memory limit is then passed by at most what the child takes in one wait.
  // A SIGINT to come is sent within a millisecond of its time.
  const bool limited = limits.timeout_s > 0 || limits.rss_limit_mb > 0;
  bool killed = false;
  std::array<pollfd, 2> fds = {{{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}}};
  std::array<char, 4096> buf;
  // The loop ends when both pipes reach end of file, not when the child exits, so a descendant
  // holding them open keeps it going.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const bool interrupt_due = limits.interrupt_at_s > 0 && run.interrupted_at < 0;
    if (interrupt_due && seconds_since(start) >= limits.interrupt_at_s) {
      kill(pid, SIGINT);
      run.interrupted_at = seconds_since(start);
    }
    // 1 ms while a SIGINT is still to come, 20 ms when a limit is set, otherwise a wait with no
    // end.
    const int wait_ms = interrupt_due ? 1 : limited ? 20 : -1;
    if (limited && !killed) {
      // The time limit is tested first, so a child past both limits ends as kTimedOut; once
      // killed, no further test overwrites the reason.
      if (limits.timeout_s > 0 && seconds_since(start) > limits.timeout_s) {
        run.end = ChildEnd::kTimedOut;
      } else if (limits.rss_limit_mb > 0 && resident_mb(pid) > limits.rss_limit_mb) {
        run.end = ChildEnd::kOverMemory;
      }
      if (run.end != ChildEnd::kExited) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    if (poll(fds.data(), fds.size(), wait_ms) < 0) {
      // Any other poll error leaves the loop; the descriptors still open are closed just below.
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A hang-up also sets revents; read then returns 0 and the pipe is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
      } else if (i == 0) {
        // Lines are counted by newline bytes, so "a\nb\nc" counts 2 and a last line without a
        // newline is never counted.
        int lines = static_cast<int>(std::count(buf.begin(), buf.begin() + n, '\n'));
        // The time is that of the chunk holding the first newline, not of the line's first byte.
        if (lines > 0 && run.lines == 0) run.first_line = seconds_since(start);
        if (lines > 0) run.last_line = seconds_since(start);
        run.lines += lines;
        run.err.append(buf.data(), static_cast<std::size_t>(n));
      } else {
        if (run.out.empty()) run.first_out = seconds_since(start);
        run.out.append(buf.data(), static_cast<std::size_t>(n));
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  rusage usage{};
  // Blocks until the child ends, retrying when a signal interrupts the wait.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = seconds_since(start);
  // For example, 100,000 KiB gives 102.4.
  run.peak_rss_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;  // KiB
  // A killed child keeps the end set by the limit and status 0.
  if (killed) return run;
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else {
    run.end = ChildEnd::kSignalled;
    run.status = WTERMSIG(status);
  }
  return run;
}

base::Status adopt_orphans() {
  // As a subreaper, orphaned descendants are reparented to this process rather than to init.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

double reap_orphans() {
  auto start = Clock::now();
  // waitpid(-1) fails with ECHILD once no child is left, which ends the loop; EINTR retries it.
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return seconds_since(start);
}

}  // namespace bench
