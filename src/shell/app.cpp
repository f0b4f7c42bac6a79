/*
 * Defines the webview-window test and the out-of-line App destructor.
 */
#include "shell/app.h"

#include <algorithm>

namespace shell {

bool is_webview_window(const WindowRef& window) {
  // An empty webview label list yields true.
  return std::ranges::all_of(window.webview_labels,
                             [&](const std::string& label) { return label == window.label; });
}

App::~App() = default;

}  // namespace shell
