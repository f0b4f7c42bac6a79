/*
 * Turns the page's split request into one background job. It reads the path, claims the shared
 * running flag with a compare-and-swap, clears any earlier cancel, checks the input's metadata,
 * then spawns run_split_job on the blocking pool with the cancel flag and a progress reporter. The
 * completion callback maps the nested result through split_job_answer, releases running, and only
 * then resolves or rejects. Both flags come from the app's JobControl, so every call on the same
 * app shares them.
 */
#include "main/splitter_file.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>

#include "main/command_args.h"
#include "main/job_control.h"
#include "main/progress_texts.h"
#include "shell/json_text.h"

namespace app {

// ordered_json keeps the keys in the order status, outputs, stale, and noop alone decides the
// status word.
std::string split_outcome_json(const SplitOutcome& outcome) {
  nlohmann::ordered_json answer;
  answer["status"] = outcome.noop ? "noop" : "completed";
  answer["outputs"] = outcome.outputs;
  answer["stale"] = outcome.stale;
  return shell::to_json_text(answer);
}

// The outer error means the task itself ended abnormally, so "boom" becomes a reject carrying the
// prefixed message. The inner error is the split's own message, such as "已取消分割", and passes
// through unchanged.
shell::Answer split_job_answer(base::Result<base::Result<SplitOutcome>> ended) {
  if (!ended) {
    return {false, shell::to_json_string(fmt::format("分割线程异常退出：{}", ended.error()))};
  }
  if (!*ended) return {false, shell::to_json_string(ended->error())};
  return {true, split_outcome_json(**ended)};
}

void splitter_file(shell::Invocation invocation) {
  auto file_path = read_file_path(invocation);
  if (!file_path) {
    invocation.responder.reject(file_path.error());
    return;
  }
  if (!shell::is_webview_window(invocation.webview.window)) {
    invocation.responder.reject("current webview is not a WebviewWindow");
    return;
  }
  shell::App& app = *invocation.webview.app;
  JobControl& control = job_control_state(app);
  std::shared_ptr<std::atomic<bool>> running = control.running;
  std::shared_ptr<std::atomic<bool>> cancel = control.cancel;

  bool idle = false;
  // idle starts false, so the exchange succeeds only when no split holds the slot. On failure idle
  // receives true and the call rejects without touching either flag.
  if (!running->compare_exchange_strong(idle, true, std::memory_order_seq_cst)) {
    invocation.responder.reject("已有分割任务正在进行，请等待其完成");
    return;
  }
  // A cancel that came before this split is discarded.
  cancel->store(false, std::memory_order_seq_cst);

  // A text that names no path fails the metadata test, before anything is opened.
  auto input = path_from_page_text(*file_path);
  auto checked =
      input ? check_input_file(*input)
            : base::Result<std::uint64_t>(std::unexpected(metadata_error_message(input.error())));
  if (!checked) {
    // Every exit after the slot is taken must release it, or every later call would be refused as
    // busy.
    running->store(false, std::memory_order_seq_cst);
    invocation.responder.reject(checked.error());
    return;
  }

  // Each split gets a fresh counter that starts at 0.
  ProgressReport report{invocation.webview, std::make_shared<std::atomic<std::uint32_t>>(0)};
  // Only the job lambda holds cancel, while running and the responder go only to the completion.
  app.runtime().spawn_blocking<base::Result<SplitOutcome>>(
      [input = std::move(*input), cancel = std::move(cancel), report = std::move(report)] {
        return run_split_job(input, cancel, report);
      },
      [running = std::move(running), responder = std::move(invocation.responder)](
          base::Result<base::Result<SplitOutcome>> ended) mutable {
        shell::Answer answer = split_job_answer(std::move(ended));
        // Released before the answer, so a page that starts the next split on the answer
        // is never refused as busy.
        running->store(false, std::memory_order_seq_cst);
        if (answer.resolved) {
          responder.resolve(std::move(answer.json));
        } else {
          responder.reject_json(std::move(answer.json));
        }
      });
}

}  // namespace app
