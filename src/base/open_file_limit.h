// The process's limit on open file descriptors: every part of a running split holds one
// open, locked descriptor until the split ends, so a split of many parts needs more than the
// usual soft limit of 1,024. Nothing here opens or counts descriptors.
#pragma once

namespace base {

// Raises the soft limit on open file descriptors (RLIMIT_NOFILE) to the hard limit; when the
// system refuses, the process keeps the limit it had.
void raise_open_file_limit();

}  // namespace base
