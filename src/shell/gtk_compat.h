// The one place that knows which GTK and WebKitGTK versions the shell is built against: the
// headers, the oldest versions it accepts, and the calls whose form differs between them.
// Everything else in the shell uses these names only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#if !GTK_CHECK_VERSION(3, 24, 0) || GTK_CHECK_VERSION(4, 0, 0)
#error "the shell is built on GTK 3 (3.24 or newer)"
#endif
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the shell needs WebKitGTK 2.40 or newer (webkit_web_view_evaluate_javascript)"
#endif

namespace shell::compat {

// The argument of WebKitUserContentManager::script-message-received in the 4.1 API.
using ScriptMessage = WebKitJavascriptResult;

// The posted JavaScript value inside a script message; owned by the message.
inline JSCValue* script_message_value(ScriptMessage* message) {
  return webkit_javascript_result_get_js_value(message);
}

// Runs script in the web view's top frame, without waiting for or reading its result.
inline void evaluate_script(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace shell::compat
