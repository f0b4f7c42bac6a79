#include "shell/runtime.h"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>

namespace shell {

struct Runtime::Pools {
  Pools(unsigned workers, unsigned blocking) : workers_pool(workers), blocking_pool(blocking) {}
  asio::thread_pool workers_pool;
  asio::thread_pool blocking_pool;
};

Runtime::Runtime(unsigned workers, unsigned blocking)
    : pools_(std::make_unique<Pools>(workers == 0 ? 1 : workers, blocking == 0 ? 1 : blocking)) {}

Runtime::~Runtime() {
  join();
  pools_->blocking_pool.join();
  pools_->workers_pool.join();
}

std::string Runtime::describe_current_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void Runtime::report_escaped_exception() noexcept {
  // A detached task has nobody to return to; a page call it held is still answered by its
  // responder's destructor.
  std::fputs(fmt::format("task failed: {}\n", describe_current_exception()).c_str(), stderr);
}

void Runtime::spawn(std::move_only_function<void()> task) {
  task_started();
  try {
    asio::post(pools_->workers_pool, [this, task = std::move(task)]() mutable {
      try {
        // The task and what it captured end before the runtime counts it as ended.
        auto run = std::move(task);
        run();
      } catch (...) {
        report_escaped_exception();
      }
      task_ended();
    });
  } catch (...) {
    // The task was dropped unrun; a page call it held is answered by its responder.
    report_escaped_exception();
    task_ended();
  }
}

void Runtime::start_blocking(std::shared_ptr<BlockingJob> job) {
  task_started();
  try {
    asio::post(pools_->blocking_pool, [this, job]() {
      job->run();
      finish_on_worker(job);
    });
  } catch (...) {
    job->fail(fmt::format("could not start blocking work: {}", describe_current_exception()));
    finish_on_worker(std::move(job));
  }
}

void Runtime::finish_on_worker(std::shared_ptr<BlockingJob> job) {
  auto finish = [this](BlockingJob& j) {
    try {
      j.finish();
    } catch (...) {
      report_escaped_exception();
    }
    task_ended();
  };
  try {
    asio::post(pools_->workers_pool, [job, finish]() { finish(*job); });
  } catch (...) {
    // No worker can take it: done still runs, here, so its caller gets its answer.
    finish(*job);
  }
}

void Runtime::task_started() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void Runtime::task_ended() {
  std::lock_guard lock(mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

void Runtime::join() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace shell
