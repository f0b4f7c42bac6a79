/*
 * Turns splitter progress events into "percentage" events on the window. A Progress event sends a
 * whole percentage only when it rises above the last one sent, which is shared through
 * report.last_percent. A FileStarted event sends a text with the file's index and name.
 */
#include "main/progress_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "shell/json_text.h"

namespace app {
namespace {

void report_percent(const ProgressReport& report, const splitter::Progress& progress) {
  // done is capped at total, and a zero total divides by 1 and shows 0%; 250 of 1000 gives 25, and
  // 1200 of 1000 gives 100.
  const std::uint64_t shown = std::min(progress.done, progress.total);
  const std::uint64_t divisor = progress.total == 0 ? 1 : progress.total;
  const auto percent = static_cast<std::uint32_t>(shown * 100 / divisor);
  std::uint32_t last = report.last_percent->load(std::memory_order_seq_cst);
  // A failed compare_exchange_weak reloads last, so the loop ends once any thread has already sent
  // this percentage or a higher one.
  while (last < percent) {
    // Raised before the send, so a percentage is sent at most once even if that send fails.
    if (report.last_percent->compare_exchange_weak(last, percent, std::memory_order_seq_cst)) {
      (void)emit_percentage(report.window, fmt::format("{}%", percent));
      return;
    }
  }
}

}  // namespace

void report_progress(const ProgressReport& report, const splitter::ProgressEvent& event) {
  if (const auto* progress = std::get_if<splitter::Progress>(&event)) {
    report_percent(report, *progress);
  } else if (const auto* started = std::get_if<splitter::FileStarted>(&event)) {
    (void)emit_percentage(report.window, fmt::format("请稍后……正在生成第{}个文件：{}",
                                                     started->index, started->name));
  }
}

// The text goes out as a JSON string; the emit status is returned, and the callers here discard
// it.
base::Status emit_percentage(const shell::WebviewRef& window, std::string text) {
  assert(window.app != nullptr);
  return window.app->emit("percentage", shell::to_json_string(text));
}

}  // namespace app
