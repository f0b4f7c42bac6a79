/*
 * Implements the headless App. emit appends each event to a mutex-guarded list and passes it to
 * the optional listener under the same lock. start runs a command handler on the calling thread
 * and ties its responder to a promise, whose future the caller waits on.
 */
#include "shell/standin_shell.h"

#include <memory>
#include <utility>

namespace shell {

StandinApp::StandinApp(Listener listener) : listener_(std::move(listener)) {}

// Spawned runtime tasks may still emit into this App, so destruction waits for them.
StandinApp::~StandinApp() { runtime().join(); }

base::Status StandinApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
  if (listener_) listener_(events_.back());
  return {};
}

std::vector<EmittedEvent> StandinApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

WebviewRef StandinApp::main_webview() {
  return {.label = "main", .window = {.label = "main", .webview_labels = {"main"}}, .app = this};
}

std::future<Answer> StandinApp::start(CommandHandler handler, std::string command, Payload payload,
                                      WebviewRef webview) {
  // The promise is shared so the responder stays usable after start returns, for example when a
  // handler moves the invocation into a runtime task.
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  Invocation invocation{
      .command = std::move(command),
      .payload = std::move(payload),
      .webview = std::move(webview),
      .responder = Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
  };
  if (!handler(invocation)) {
    // Reads invocation.command, because command was moved into the invocation.
    invocation.responder.reject(command_not_found(invocation.command));
  }
  return answer;
}

Answer StandinApp::call(CommandHandler handler, std::string command, Payload payload) {
  return start(handler, std::move(command), std::move(payload), main_webview()).get();
}

}  // namespace shell
