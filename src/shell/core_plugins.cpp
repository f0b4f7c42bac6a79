// The core plugins "event" and "window".
#include <fmt/format.h>

#include <string>

#include "shell/facilities.h"
#include "shell/gtk_app.h"

namespace shell {
namespace {

// Registers the handler id for the event on the calling window and answers the new listener id as
// JSON number text; a missing or bad argument is rejected with the helper's text.
void event_listen(PluginCall& call) {
  auto event = string_arg(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto handler = id_arg(call, "handler");
  if (!handler) return call.responder.reject(handler.error());
  const std::uint64_t id = call.window.listen(std::move(*event), *handler);
  call.responder.resolve(std::to_string(id));
}

void event_unlisten(PluginCall& call) {
  auto event = string_arg(call, "event");
  if (!event) return call.responder.reject(event.error());
  auto id = id_arg(call, "eventId");
  if (!id) return call.responder.reject(id.error());
  call.window.unlisten(*event, *id);
  call.responder.resolve("null");
}

// Closes the window named by "label", or the calling window when no label is given.
void window_close(PluginCall& call) {
  auto label = optional_string_arg(call, "label");
  if (!label) return call.responder.reject(label.error());
  Window* window = *label ? call.app.get_window(**label) : &call.window;
  if (window == nullptr) {
    return call.responder.reject(fmt::format("window {} not found", **label));
  }
  // The answer is sent before the close, since closing may destroy the window and closing the last
  // one ends the process.
  call.responder.resolve("null");
  window->close();
}

}  // namespace

// Neither core plugin has a setup step, hence the nullptr.
Plugin event_plugin() {
  return {"event", {{"listen", event_listen}, {"unlisten", event_unlisten}}, nullptr};
}

Plugin window_plugin() { return {"window", {{"close", window_close}}, nullptr}; }

}  // namespace shell
