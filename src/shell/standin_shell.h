// A shell without a display, for tests and the command driver: an App that records the
// events it is asked to emit, and calls that run a command handler as the real shell does.
// No window, no page, no permissions.
#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/answer.h"
#include "shell/app.h"
#include "shell/invocation.h"

namespace shell {

// One emitted event.
struct EmittedEvent {
  std::string event;
  std::string payload_json;
};

class StandinApp final : public App {
 public:
  // Called for every emitted event, in emission order, under the recording lock.
  using Listener = std::move_only_function<void(const EmittedEvent&)>;

  // listener, when given, sees each event as it is emitted.
  explicit StandinApp(Listener listener = nullptr);
  // Joins the runtime, so no task emits into a destroyed App.
  ~StandinApp() override;

  // Records the event; always succeeds. Thread-safe.
  [[nodiscard]] base::Status emit(std::string_view event, std::string payload_json) override;
  // A copy of the events recorded so far, in emission order.
  [[nodiscard]] std::vector<EmittedEvent> events() const;

  // The webview "main" of the window "main", the application's one webview window.
  [[nodiscard]] WebviewRef main_webview();

  // Sends one call from webview to handler on this thread, like the shell's main thread: a
  // false return rejects with command_not_found(). The future holds the one answer.
  [[nodiscard]] std::future<Answer> start(CommandHandler handler, std::string command,
                                          Payload payload, WebviewRef webview);
  // start() from the main webview, then waits for the answer.
  [[nodiscard]] Answer call(CommandHandler handler, std::string command, Payload payload);

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  Listener listener_;
};

}  // namespace shell
