// Runs one child process of a benchmark with its output in pipes, within an optional time and
// memory limit, and reports what the kernel measured of it. A child started by a process
// inherits that process's peak RSS, so the caller should stay small. Not used by the product.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace bench {

struct ChildLimits {
  double timeout_s = 0;       // the child is killed after this many seconds; 0 for none
  double rss_limit_mb = 0;    // the child is killed once its resident set passes this; 0 for none
  double interrupt_at_s = 0;  // SIGINT is sent this many seconds after the start; 0 for none
};

// How a child ended.
enum class ChildEnd {
  kExited,      // status is its exit status
  kSignalled,   // status is the signal's number
  kTimedOut,    // killed at the time limit
  kOverMemory,  // killed at the memory limit
};

struct ChildRun {
  ChildEnd end = ChildEnd::kExited;
  int status = 0;
  double seconds = 0;          // from the start to the reaping
  double first_line = -1;      // seconds to the first line on standard error; -1 when none came
  double last_line = -1;       // seconds to the last line on standard error; -1 when none came
  double first_out = -1;       // seconds to the first bytes on standard output; -1 when none came
  int lines = 0;               // lines on standard error
  double peak_rss_mb = 0;      // wait4's figure, in 10^6 bytes
  double interrupted_at = -1;  // seconds from the start to the SIGINT; -1 when none was sent
  std::string out;             // standard output
  std::string err;             // standard error

  [[nodiscard]] bool succeeded() const { return end == ChildEnd::kExited && status == 0; }
};

// Runs `argv` (argv[0] a path) with its standard output and error read as they come, and
// reaps it. Fails only when it cannot start; how it ended is in the result.
[[nodiscard]] base::Result<ChildRun> run_child(std::vector<std::string> argv,
                                               const ChildLimits& limits = {});

// Makes this process the parent of its orphaned descendants (a child's child that outlives
// the child), so that reap_orphans can wait for them. The error is the system's text.
[[nodiscard]] base::Status adopt_orphans();
// Waits until every child of this process has ended, adopted ones included, and reaps them;
// the seconds waited. For use between run_child calls, when no child of its own is running.
double reap_orphans();

}  // namespace bench
