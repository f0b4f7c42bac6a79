/*
 * Keeps the shell's windows by label and routes answers and events to their pages. Responders and
 * emit may be used on any thread; each hands its work to run_on_main before windows_ or WebKit is
 * touched, and deliver and dispatch_event then evaluate a delivery script in the target webview.
 * Each window's destroy signal removes it from the map and, for the last one, ends the process.
 */
#include "shell/gtk_app.h"

#include <unistd.h>

#include <cstdio>

#include "shell/bridge_message.h"
#include "shell/main_thread.h"

namespace shell {
namespace {

// Data for the destroy handler, freed by the closure's destroy notify when the handler is
// disconnected.
struct DestroyedWindow {
  GtkApp* app;
  std::string label;
};

}  // namespace

GtkApp::GtkApp(Context context, CommandHandler command_handler, std::vector<Plugin> plugins)
    : context_(std::move(context)), handler_(command_handler), plugins_(std::move(plugins)) {}

// Joining first keeps worker tasks that use the app from outliving it.
GtkApp::~GtkApp() { runtime().join(); }

const Plugin* GtkApp::find_plugin(std::string_view name) const {
  for (const Plugin& plugin : plugins_) {
    if (plugin.name == name) return &plugin;
  }
  return nullptr;
}

Window* GtkApp::get_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window& GtkApp::add_window(std::unique_ptr<Window> window) {
  Window& added = *window;
  // The label is copied so the handler can still erase the entry after the window is gone.
  auto* destroyed = new DestroyedWindow{this, added.label()};
  g_signal_connect_data(
      added.gtk_window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* d = static_cast<DestroyedWindow*>(data);
        d->app->windows_.erase(d->label);
        if (d->app->windows_.empty()) {
          // Closing the last window ends the process now, whatever still runs elsewhere.
          std::fflush(nullptr);
          ::_exit(0);
        }
      }),
      destroyed, +[](gpointer data, GClosure*) { delete static_cast<DestroyedWindow*>(data); },
      GConnectFlags{});
  windows_.emplace(added.label(), std::move(window));
  return added;
}

base::Status GtkApp::emit(std::string_view event, std::string payload_json) {
  // Event and payload are copied into the queued task, since the caller's view may not outlive it.
  run_on_main([this, event = std::string(event), payload = std::move(payload_json)] {
    dispatch_event(event, payload);
  });
  return {};
}

void GtkApp::dispatch_event(std::string_view event, std::string_view payload_json) {
  // Each matching listener of each window gets its own script carrying its handler and listener
  // id; windows go in label order.
  for (auto& [label, window] : windows_) {
    for (const Window::Listener& listener : window->listeners()) {
      if (listener.event != event) continue;
      compat::evaluate_script(
          window->web_view(),
          deliver_script(listener.handler, event_json(event, listener.id, payload_json)));
    }
  }
}

Responder GtkApp::responder_for(std::string label, std::uint64_t callback, std::uint64_t error) {
  return Responder([this, label = std::move(label), callback, error](Answer answer) mutable {
    // A resolved answer goes to the callback id and a rejection to the error id.
    run_on_main([this, label = std::move(label), id = answer.resolved ? callback : error,
                 json = std::move(answer.json)] { deliver(label, id, json); });
  });
}

void GtkApp::deliver(std::string_view label, std::uint64_t id, std::string_view json_text) {
  // A window closed meanwhile is not found, and the answer is dropped.
  if (Window* window = get_window(label)) {
    compat::evaluate_script(window->web_view(), deliver_script(id, json_text));
  }
}

}  // namespace shell
