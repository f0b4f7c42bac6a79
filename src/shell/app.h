// The application handle the commands see: its managed state, its async runtime and event
// emission to its webviews, plus the plain references to a window and a webview. The real
// shell and the stand-in shell implement it; nothing here shows a window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/runtime.h"
#include "shell/state_store.h"

namespace shell {

class App;

// A window by its label, with the labels of the webviews it holds.
struct WindowRef {
  std::string label;
  std::vector<std::string> webview_labels;
};

// A webview by its label, with its window and the application that owns both. The App
// outlives every task that holds a WebviewRef.
struct WebviewRef {
  std::string label;
  WindowRef window;
  App* app = nullptr;
};

// True when window is a webview window: every webview in it bears the window's own label.
[[nodiscard]] bool is_webview_window(const WindowRef& window);

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // A derived shell joins runtime() in its own destructor, before its members go, since tasks
  // may still call emit().
  virtual ~App();

  // The store of managed state; lives as long as the App.
  [[nodiscard]] StateStore& state() { return state_; }
  // The async runtime; joined before the state is destroyed.
  [[nodiscard]] Runtime& runtime() { return runtime_; }

  // Sends the event with payload_json (a compact JSON text) to every webview of the
  // application; callable on any thread. A failure is the delivery's error text.
  [[nodiscard]] virtual base::Status emit(std::string_view event, std::string payload_json) = 0;

 private:
  // Declared before the runtime, so the runtime (and every task) ends first.
  StateStore state_;
  Runtime runtime_;
};

}  // namespace shell
