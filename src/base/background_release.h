// Releases what a caller is done with on a thread of its own, so that the caller goes on at
// once: the descriptors of removed or replaced files, whose last close makes the system free
// their data (some milliseconds for each large file). What is costly to release is for the
// caller to know; this unit only decides where and when the release happens.
#pragma once

#include <memory>

namespace base {

// Drops `held` (its owner type-erased; the last reference releases it) on a detached thread
// of its own; when no thread can be started, here, before returning. After
// keep_releases_until_exit(), keeps it instead, for the rest of the process.
void release_in_background(std::shared_ptr<void> held);

// From now on, release_in_background keeps what it is given and never destroys it, not even
// at exit: the system closes its descriptors as the process ends. For a short-lived process
// that leaves that end to another, so that no release thread is still closing a file as the
// process exits (its exit would wait for that close).
void keep_releases_until_exit();

// Whether release_in_background has kept anything.
[[nodiscard]] bool holds_kept_releases();

}  // namespace base
