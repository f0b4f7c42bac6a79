// The running GTK shell as the program and the plugins see it: the application handle with its
// managed state, runtime and event emission, its windows by label, and the delivery of answers
// and events to the pages. GTK and WebKit are touched on the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/answer.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/invocation.h"
#include "shell/plugin.h"
#include "shell/window.h"

namespace shell {

class GtkApp final : public App {
 public:
  GtkApp(Context context, CommandHandler command_handler, std::vector<Plugin> plugins);
  // Joins the runtime before the windows and plugins go.
  ~GtkApp() override;

  [[nodiscard]] const Context& context() const { return context_; }
  [[nodiscard]] CommandHandler handler() const { return handler_; }
  [[nodiscard]] std::vector<Plugin>& plugins() { return plugins_; }
  // The plugin whose commands go by `name`, or nullptr.
  [[nodiscard]] const Plugin* find_plugin(std::string_view name) const;

  // The window (and webview) labelled `label`, or nullptr. Main thread.
  [[nodiscard]] Window* get_window(std::string_view label);
  // Takes over a new window. When the last window is destroyed the process ends with status
  // 0 at once: nothing is waited for, a running split stops where it is. Main thread.
  Window& add_window(std::unique_ptr<Window> window);

  // Sends the event to every listener of every webview, from the main loop, in emission
  // order. Any thread; succeeds once the event is queued.
  [[nodiscard]] base::Status emit(std::string_view event, std::string payload_json) override;

  // A responder whose answer goes to the page callbacks `callback` (resolve) and `error`
  // (reject) of the webview `label`, through the main loop; an answer for a webview that is
  // gone is dropped.
  [[nodiscard]] Responder responder_for(std::string label, std::uint64_t callback,
                                        std::uint64_t error);

 private:
  void deliver(std::string_view label, std::uint64_t id, std::string_view json_text);
  void dispatch_event(std::string_view event, std::string_view payload_json);

  Context context_;
  CommandHandler handler_;
  std::vector<Plugin> plugins_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
};

}  // namespace shell
