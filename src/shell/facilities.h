// The shell's facilities as plugins for the builder: single instance, the native file dialog
// and the URL opener, which the program adds by name, and the core plugins "event" and
// "window", which every shell carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace shell {

class GtkApp;

// Called on the main thread once for every later start of the application, with that start's
// argument list and working folder.
using SecondInstanceCallback = void (*)(GtkApp& app, std::vector<std::string> args,
                                        std::string cwd);

// "single-instance": when set up, claims the application identifier in a folder of the
// user's own; a later start forwards its arguments and folder to the running instance and
// ends with status 0 before any window or GTK start-up; the running instance calls
// on_second_instance. When no such folder can be had, the start runs on its own (with a note
// on standard error) instead of ending without a window.
[[nodiscard]] Plugin single_instance_plugin(SecondInstanceCallback on_second_instance);

// The rejection of "dialog|open" when the chosen path is not valid UTF-8 and so cannot be
// handed to the page unchanged: a JSON object, which the page tells from the texts of other
// failures.
inline constexpr std::string_view kPathNotUtf8Rejection = R"({"kind":"pathNotUtf8"})";

// "dialog": "open" shows the native file-open dialog and answers the chosen path or null, or
// rejects with kPathNotUtf8Rejection.
[[nodiscard]] Plugin dialog_plugin();

// "opener": "open_url" opens an address allowed by the opener's scope in the default
// application and answers null, or rejects with the refusal or the system's failure text.
[[nodiscard]] Plugin opener_plugin();

// "event": "listen" and "unlisten" for the calling webview's pages.
[[nodiscard]] Plugin event_plugin();

// "window": "close" closes a window by its label.
[[nodiscard]] Plugin window_plugin();

}  // namespace shell
