/*
 * Tests Runtime's blocking jobs, the thread done() runs on, and join() over nested and throwing
 * tasks, plus StateStore's one value per type. Tasks are detached, so each test calls join()
 * before reading what callbacks wrote.
 */
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "shell/state_store.h"

namespace shell {
namespace {

TEST(Runtime, BlockingWorkResultsAndExceptions) {
  Runtime runtime(1, 1);
  // Each starts as 0, so a done() that never ran fails its check.
  base::Result<int> value = 0, thrown = 0, odd = 0;
  runtime.spawn_blocking<int>([] { return 42; }, [&](base::Result<int> r) { value = r; });
  runtime.spawn_blocking<int>([]() -> int { throw std::runtime_error("disk on fire"); },
                              [&](base::Result<int> r) { thrown = r; });
  runtime.spawn_blocking<int>([]() -> int { throw 7; }, [&](base::Result<int> r) { odd = r; });
  runtime.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(thrown, std::unexpected(std::string("disk on fire")));
  // throw 7 is no std::exception, so describe_current_exception gives its fixed text.
  EXPECT_EQ(odd, std::unexpected(std::string("unknown exception")));
}

TEST(Runtime, DoneRunsOnTheWorkerNotTheBlockingThread) {
  // With one worker, every task and every done() share that worker's thread.
  Runtime runtime(1, 1);
  std::thread::id task_thread, work_thread, done_thread;
  runtime.spawn([&] { task_thread = std::this_thread::get_id(); });
  runtime.join();
  runtime.spawn_blocking<void>([&] { work_thread = std::this_thread::get_id(); },
                               [&](base::Status) { done_thread = std::this_thread::get_id(); });
  runtime.join();
  EXPECT_EQ(done_thread, task_thread);
  EXPECT_NE(work_thread, task_thread);
  // The work ran on a blocking pool thread, neither the worker nor the test thread.
  EXPECT_NE(work_thread, std::this_thread::get_id());
}

TEST(Runtime, JoinWaitsForNestedTasksAndSurvivesThrowingTasks) {
  Runtime runtime(2, 2);
  std::atomic<int> ended = 0;
  runtime.spawn([] { throw std::runtime_error("task bug"); });
  runtime.spawn([&] {
    // join() must wait for the whole chain of task, blocking job, and task spawned from done().
    // pending_ never reaches zero in between, because each is counted before the one that started
    // it ends.
    runtime.spawn_blocking<void>([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                                 [&](base::Status s) {
                                   EXPECT_TRUE(s);
                                   runtime.spawn([&] { ++ended; });
                                   ++ended;
                                 });
  });
  runtime.join();
  EXPECT_EQ(ended.load(), 2);
}

TEST(StateStore, OneValuePerType) {
  StateStore store;
  EXPECT_EQ(store.try_get<int>(), nullptr);
  EXPECT_TRUE(store.manage<int>(1));
  // A second manage of the same type returns false and keeps 1.
  EXPECT_FALSE(store.manage<int>(2));
  EXPECT_TRUE(store.manage<long>(3));
  ASSERT_NE(store.try_get<int>(), nullptr);
  EXPECT_EQ(*store.try_get<int>(), 1);
  EXPECT_EQ(*store.try_get<long>(), 3);
  EXPECT_EQ(store.try_get<int>(), store.try_get<int>());
}

}  // namespace
}  // namespace shell
