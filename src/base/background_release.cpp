#include "base/background_release.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace base {
namespace {

struct Kept {
  std::mutex mutex;
  bool keeping = false;
  std::vector<std::shared_ptr<void>> held;
};

// Never destroyed: a static destructor at exit would release what was kept on the exit's
// road, which keeping is for avoiding. Reachable from here, so a leak checker does not count it.
Kept& kept() {
  static Kept* const instance = new Kept;
  return *instance;
}

}  // namespace

void release_in_background(std::shared_ptr<void> held) {
  if (!held) return;
  {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.keeping) {
      k.held.push_back(std::move(held));
      return;
    }
  }
  try {
    std::thread([held = std::move(held)]() mutable { held.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread: the lambda that took `held` is gone, and released it here.
  }
}

void keep_releases_until_exit() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  k.keeping = true;
}

bool holds_kept_releases() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  return !k.held.empty();
}

}  // namespace base
