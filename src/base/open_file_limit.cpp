#include "base/open_file_limit.h"

#include <sys/resource.h>

namespace base {

void raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A refusal leaves the soft limit as it was, which is what the contract promises.
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace base
