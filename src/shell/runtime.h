// The async runtime of the application: a few worker threads for tasks and a larger pool for
// blocking work, both standalone Asio thread pools. Tasks are detached: there is no handle
// to wait for or cancel one task, only join() for all of them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace shell {

class Runtime {
 public:
  // Starts `workers` task threads and `blocking` threads for blocking work.
  explicit Runtime(unsigned workers = 2, unsigned blocking = 4);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for every task (join), then stops the threads.
  ~Runtime();

  // Runs task once on a worker thread, detached. An exception escaping it, or a failure to
  // start it (the task is then dropped unrun), is reported on standard error.
  void spawn(std::move_only_function<void()> task);

  // Runs work on the blocking pool, then done(result) on a worker thread. An exception
  // escaping work, or a failure to start it, arrives in done as the error text.
  template <class T>
  void spawn_blocking(std::move_only_function<T()> work,
                      std::move_only_function<void(base::Result<T>)> done) {
    start_blocking(std::make_shared<TypedJob<T>>(std::move(work), std::move(done)));
  }

  // Waits until every task spawned so far, and every task those spawn, has ended.
  void join();

 private:
  // One spawn_blocking call, type-erased so that the pools stay out of this header.
  class BlockingJob {
   public:
    virtual ~BlockingJob() = default;
    // On the blocking pool: runs the work and keeps its result or its exception's text.
    virtual void run() noexcept = 0;
    // The work could not be started: keeps why as the error.
    virtual void fail(std::string why) noexcept = 0;
    // On a worker: hands the kept result to done and releases done; may throw what done
    // throws.
    virtual void finish() = 0;
  };

  template <class T>
  class TypedJob final : public BlockingJob {
   public:
    TypedJob(std::move_only_function<T()> work, std::move_only_function<void(base::Result<T>)> done)
        : work_(std::move(work)), done_(std::move(done)) {}
    void run() noexcept override {
      // The work and what it captured end here, on the blocking thread.
      auto work = std::move(work_);
      try {
        if constexpr (std::is_void_v<T>) {
          work();
          result_.emplace();
        } else {
          result_.emplace(work());
        }
      } catch (...) {
        fail(describe_current_exception());
      }
    }
    void fail(std::string why) noexcept override {
      result_.emplace(std::unexpected(std::move(why)));
    }
    void finish() override {
      // done and what it captured end before the runtime counts the job as ended.
      auto done = std::move(done_);
      auto result = std::move(*result_);
      result_.reset();
      done(std::move(result));
    }

   private:
    std::move_only_function<T()> work_;
    std::move_only_function<void(base::Result<T>)> done_;
    std::optional<base::Result<T>> result_;
  };

  // The text of the exception being handled: what() of a std::exception, else a fixed text.
  static std::string describe_current_exception() noexcept;
  // Writes the text of an exception that escaped a task to standard error.
  static void report_escaped_exception() noexcept;

  void start_blocking(std::shared_ptr<BlockingJob> job);
  void finish_on_worker(std::shared_ptr<BlockingJob> job);
  void task_started();
  void task_ended();

  struct Pools;
  std::unique_ptr<Pools> pools_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t pending_ = 0;  // tasks and blocking jobs not yet ended
};

}  // namespace shell
