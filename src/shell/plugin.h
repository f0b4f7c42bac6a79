// A facility of the shell, added to the builder by name: what it sets up while the shell is
// built, and the page commands it answers ("plugin:<name>|<command>"). Whether the page may
// call a command at all is decided before, by the access table.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/responder.h"

namespace shell {

class GtkApp;
class Window;

// One plugin command call on the main thread.
struct PluginCall {
  GtkApp& app;
  Window& window;            // the calling webview's window
  std::string_view command;  // the full name as called
  const nlohmann::ordered_json& args;
  Responder responder;  // answers exactly once, now or later
};

using PluginCommand = void (*)(PluginCall& call);

// How a plugin's set-up went: the build goes on, or this start handed over to a running
// instance of the application and ends without a window.
enum class SetupOutcome { kReady, kHandedOver };

struct Plugin {
  std::string name;
  // By command name (the part after "|").
  std::map<std::string, PluginCommand, std::less<>> commands;
  // Runs once while the shell is built, in the order the plugins were added, with the
  // application (never null); a failure ends the build with its text. May be empty.
  std::move_only_function<base::Result<SetupOutcome>(GtkApp*)> setup;
};

// The text for an allowed command that no plugin of this shell implements.
[[nodiscard]] std::string command_not_implemented(std::string_view command);

// The string argument `key`; the error is the rejection text
// "invalid args `key` for command `command`: ...".
[[nodiscard]] base::Result<std::string> string_arg(const PluginCall& call, std::string_view key);

// Like string_arg, but an absent key or null gives nothing.
[[nodiscard]] base::Result<std::optional<std::string>> optional_string_arg(const PluginCall& call,
                                                                           std::string_view key);

// The unsigned integer argument `key` (a callback or listener id), with the same errors.
[[nodiscard]] base::Result<std::uint64_t> id_arg(const PluginCall& call, std::string_view key);

}  // namespace shell
