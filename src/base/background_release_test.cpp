#include "base/background_release.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace base {
namespace {

// Tells its release: the thread it was destroyed on, through `released`.
struct ReportsRelease {
  ~ReportsRelease() { released.set_value(std::this_thread::get_id()); }
  std::promise<std::thread::id>& released;
};

TEST(ReleaseInBackground, ReleasesOnAThreadOfItsOwn) {
  std::promise<std::thread::id> released;
  std::future<std::thread::id> on = released.get_future();
  release_in_background(std::make_shared<ReportsRelease>(released));
  // A release that never comes fails after a minute instead of holding the suite.
  ASSERT_EQ(on.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
}

// Says on standard error that it was destroyed.
struct SaysDestroyed {
  ~SaysDestroyed() { std::fputs("destroyed\n", stderr); }
};

// Kept for exit: held for the rest of the process and never destroyed, not even by the exit's
// static destructors, so that the process's end is what closes what it holds. In a process of
// its own, since keeping cannot be undone.
TEST(ReleaseInBackground, KeepsForTheRestOfTheProcessOnceAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::weak_ptr<SaysDestroyed> watched;
        {
          auto held = std::make_shared<SaysDestroyed>();
          watched = held;
          keep_releases_until_exit();
          release_in_background(std::move(held));
        }
        if (watched.expired() || !holds_kept_releases()) std::exit(1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("destroyed")));
}

}  // namespace
}  // namespace base
