// The page bridge of one webview: the script injected at document start that gives the page
// window.__QUARROW_INTERNALS__, the script message handler "quarrow" that receives its calls,
// and the routing of each call (access decision, plugin command or command handler).
#pragma once

#include <string>
#include <string_view>

#include "shell/gtk_compat.h"

namespace shell {

class GtkApp;

// The name of the script message handler the injected script posts to.
inline constexpr std::string_view kBridgeHandler = "quarrow";

// The page side of the bridge (bridge.js), compiled in.
extern const char kBridgeScript[];

// A content manager carrying the bridge for the webview labelled `label` of app; every call
// it receives is answered exactly once (or, without readable callbacks, reported on standard
// error). The caller owns the returned reference.
[[nodiscard]] WebKitUserContentManager* new_bridge_content_manager(GtkApp& app, std::string label);

// Routes one posted call text from the webview labelled `label`. Main thread.
void handle_call(GtkApp& app, std::string_view label, std::string_view text);

}  // namespace shell
