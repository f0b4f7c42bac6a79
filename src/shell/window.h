// One native window with its one webview (both bear the window's label), the event listeners
// that the webview's pages registered, and the window operations the program may ask for.
// Main thread only. Creating the webview's page bridge and loading its page is the builder's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "shell/gtk_compat.h"

namespace shell {

class Window {
 public:
  // Builds the GTK window around view (a new, floating web view) from config, with a copy of
  // icon when given. Shows it when config says so.
  Window(const WindowConfig& config, WebKitWebView* view, const IconView* icon);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return view_; }

  // Leaves the minimised state; never fails on this platform.
  [[nodiscard]] base::Status unminimize();
  // Raises the window and gives it the input focus; never fails on this platform.
  [[nodiscard]] base::Status set_focus();
  // Asks the window to close, as its close box does.
  void close();

  // One listener of the webview's pages: the event's name and the page callback to call.
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::uint64_t handler;
  };
  // Registers a listener of `event` calling the page callback `handler`; returns its id.
  std::uint64_t listen(std::string event, std::uint64_t handler);
  // Drops the listener `id` of `event`; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  [[nodiscard]] const std::vector<Listener>& listeners() const { return listeners_; }

 private:
  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace shell
