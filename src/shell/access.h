// The page's access to the host: the grants the program makes out of the plugin manifests, the
// resolved access built from them once at start-up, and the decision for each page call and
// each address the opener is asked to open. Runs no command itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/manifests.h"

namespace shell {

// Whether the calling page is one of the program's own (served from the embedded assets) or a
// page from any other address.
enum class Origin { kLocal, kRemote };

// Who may call one allowed (or denied) command.
struct CommandEntry {
  Origin origin = Origin::kLocal;
  std::vector<std::string> window_patterns;   // globs against the calling window's label
  std::vector<std::string> webview_patterns;  // globs against the calling webview's label
  std::optional<std::uint64_t> scope_id;      // key into ResolvedAccess::command_scopes

  friend bool operator==(const CommandEntry&, const CommandEntry&) = default;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Entries by full command name ("plugin:window|close").
using CommandTable = std::map<std::string, std::vector<CommandEntry>, std::less<>>;

struct ResolvedAccess {
  CommandTable allowed_commands;
  CommandTable denied_commands;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by plugin short name ("opener")
  bool app_commands_under_acl = false;  // true would put the program's own commands under it
};

// Permissions granted to pages of one origin in the matching windows or webviews. A permission
// is named "<plugin>:<identifier>"; the identifier "default" names the plugin's default set.
struct Grant {
  Origin origin = Origin::kLocal;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

// What the program grants: the default sets of "core", "dialog" and "opener" and the window's
// "allow-close", to its own pages in the window "main".
const Grant& program_grant();

// Resolves grants against manifests. Fails with a text naming the first permission or set
// that the manifests do not hold.
[[nodiscard]] base::Result<ResolvedAccess> resolve_access(const ManifestMap& manifests,
                                                          std::span<const Grant> grants);

// The program's grant resolved against plugin_manifests(); built on first use (thread-safe),
// valid for the life of the process.
const ResolvedAccess& resolved_access();

// Where one call comes from.
struct CallSite {
  Origin origin = Origin::kLocal;
  std::string_view window_label;
  std::string_view webview_label;
};

enum class Route {
  kPlugin,  // hand to the plugin that the name "plugin:<plugin>|<command>" names
  kApp,     // hand to the program's command handler
};

// Decides one page call: a plugin command must be allowed for the call site, the program's own
// commands from its own pages go to the handler. Fails with "Command {} not allowed by ACL".
[[nodiscard]] base::Result<Route> decide(const ResolvedAccess& access, std::string_view command,
                                         const CallSite& site);

// Decides whether the opener may open `url`, in the default application when `with` is empty:
// checked against the opener's plugin-wide scope and the command scopes of its open_url
// entries. Fails with "Not allowed to open url {}" (+ " with " and the application).
[[nodiscard]] base::Status check_open_url(const ResolvedAccess& access, std::string_view url,
                                          const std::optional<std::string>& with);

// True when the glob `pattern` matches the whole of `text`, case-sensitively; "*" stands for
// any run of characters, "/" included, and every other character for itself.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace shell
