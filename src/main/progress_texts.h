// The progress texts of one split, sent to the page as the event "percentage": a whole
// percentage each time it rises, and one text per part that is opened. Building the split's
// reports is the engine's work, not this unit's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/app.h"
#include "splitter/progress.h"

namespace app {

// What the progress callback of one job holds.
struct ProgressReport {
  shell::WebviewRef window;  // the calling webview, through whose application texts are sent
  std::shared_ptr<std::atomic<std::uint32_t>> last_percent;  // last percentage sent; 0 at start
};

// The progress callback: sends "{percent}%" when the whole percentage of done/total has risen
// above last_percent (never "0%"), and "请稍后……正在生成第{n}个文件：{name}" for every part
// opened. Failed sends are dropped. A report that sends nothing allocates nothing.
void report_progress(const ProgressReport& report, const splitter::ProgressEvent& event);

// Sends text as the event "percentage" (a JSON string) to every webview of the application;
// the error is the delivery's.
[[nodiscard]] base::Status emit_percentage(const shell::WebviewRef& window, std::string text);

}  // namespace app
