/*
 * Resolves grants against plugin manifests into tables of who may call which command, then answers
 * per call and per URL. Resolver follows each permission reference through sets, recursively, and
 * writes entries keyed "plugin:<short name>|<command>" into allow and deny tables, with scopes
 * either numbered per entry or kept per plugin. decide reads the tables for a page call;
 * check_open_url gathers the opener's scopes and matches the URL against their "url" patterns;
 * glob_match serves both label and URL matching. resolved_access resolves program_grant once and
 * aborts if that fails.
 */
#include "shell/access.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace shell {
namespace {

// Used both to build table keys and, in decide, to tell plugin commands from the program's own.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultSet = "default";
// Sets name sets; a chain deeper than this can only be a cycle in the manifests.
constexpr int kMaxSetDepth = 8;

// The name the page calls a plugin by: core plugins go without their "core:".
std::string_view short_name(std::string_view plugin) {
  // "core:window" becomes "window"; "dialog" stays "dialog".
  return plugin.starts_with(kCorePrefix) ? plugin.substr(kCorePrefix.size()) : plugin;
}

template <class T>
void append_new(std::vector<T>& list, const T& value) {
  // Linear search keeps first-seen order and drops equal values, so granting the same entry twice
  // leaves one.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Writes into the borrowed ResolvedAccess and numbers command scopes from 1; one Resolver serves
// one resolve_access call, so the numbers are distinct within one result.
class Resolver {
 public:
  Resolver(const ManifestMap& manifests, ResolvedAccess& out) : manifests_(manifests), out_(out) {}

  // Grants the permission or set that `reference` names; a reference without a plugin part
  // belongs to `current_plugin`.
  base::Status grant(const Grant& grant, std::string_view reference,
                     std::string_view current_plugin, int depth) {
    std::string_view plugin = current_plugin;
    std::string_view identifier = reference;
    // The last colon splits: "core:window:allow-close" gives plugin "core:window" and
    // "allow-close"; a set member such as "allow-open-url" has no colon and keeps the set's
    // plugin.
    if (std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
      plugin = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    auto manifest = manifests_.find(plugin);
    // A chain too deep fails with the same text as an unknown plugin, naming the reference as
    // written.
    if (manifest == manifests_.end() || depth > kMaxSetDepth) {
      return std::unexpected(fmt::format("Permission {} not found", reference));
    }
    const PermissionSet* set = nullptr;
    // "default" is tested before named sets, so no named set or permission called "default" is
    // ever reached.
    if (identifier == kDefaultSet) {
      set = &manifest->second.default_set;
    } else if (auto found = manifest->second.permission_sets.find(identifier);
               found != manifest->second.permission_sets.end()) {
      set = &found->second;
    }
    if (set != nullptr) {
      for (const std::string& member : set->permissions) {
        // Members resolve in order, one level deeper; the first failure stops the whole grant,
        // though members already added stay in out_.
        if (base::Status status = this->grant(grant, member, plugin, depth + 1); !status) {
          return status;
        }
      }
      return {};
    }
    // Anything that is not a set must be a permission; e.g. "allow_close" for "allow-close" fails
    // here.
    auto permission = manifest->second.permissions.find(identifier);
    if (permission == manifest->second.permissions.end()) {
      return std::unexpected(fmt::format("Permission {} not found", reference));
    }
    // The short name makes core permissions land under keys such as "plugin:window|close".
    add_permission(grant, short_name(plugin), permission->second);
    return {};
  }

 private:
  void add_permission(const Grant& grant, std::string_view plugin, const Permission& permission) {
    CommandEntry entry{.origin = grant.origin,
                       .window_patterns = grant.windows,
                       .webview_patterns = grant.webviews,
                       .scope_id = std::nullopt};
    // A scope is recorded only when the permission carries allow or deny values.
    if (permission.scope_allow || permission.scope_deny) {
      bool names_commands = !permission.commands_allow.empty() || !permission.commands_deny.empty();
      Scope* scope = nullptr;
      if (names_commands) {
        // Each call takes a fresh id, so the same scoped permission granted twice yields two
        // distinct entries.
        entry.scope_id = next_scope_id_++;
        scope = &out_.command_scopes[*entry.scope_id];
      } else {
        // A scope of no command belongs to the plugin as a whole.
        scope = &out_.global_scopes[std::string(plugin)];
      }
      for (const nlohmann::json& value :
           permission.scope_allow.value_or(std::vector<nlohmann::json>{})) {
        append_new(scope->allow, value);
      }
      for (const nlohmann::json& value :
           permission.scope_deny.value_or(std::vector<nlohmann::json>{})) {
        append_new(scope->deny, value);
      }
    }
    // The same entry goes into both tables, so a permission that allows and denies a command lists
    // it in each.
    add_entries(out_.allowed_commands, plugin, permission.commands_allow, entry);
    add_entries(out_.denied_commands, plugin, permission.commands_deny, entry);
  }

  static void add_entries(CommandTable& table, std::string_view plugin,
                          const std::vector<std::string>& commands, const CommandEntry& entry) {
    for (const std::string& command : commands) {
      // e.g. "plugin:window|close"; every key therefore starts with "plugin:".
      append_new(table[fmt::format("{}{}|{}", kPluginPrefix, plugin, command)], entry);
    }
  }

  const ManifestMap& manifests_;
  ResolvedAccess& out_;
  std::uint64_t next_scope_id_ = 1;
};

// The origin must be equal; then any webview pattern or any window pattern matching its label
// suffices, and empty pattern lists match nothing.
bool entry_matches(const CommandEntry& entry, const CallSite& site) {
  if (entry.origin != site.origin) return false;
  auto matches = [](std::string_view label) {
    return [label](const std::string& pattern) { return glob_match(pattern, label); };
  };
  return std::any_of(entry.webview_patterns.begin(), entry.webview_patterns.end(),
                     matches(site.webview_label)) ||
         std::any_of(entry.window_patterns.begin(), entry.window_patterns.end(),
                     matches(site.window_label));
}

bool table_matches(const CommandTable& table, std::string_view command, const CallSite& site) {
  auto found = table.find(command);
  if (found == table.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const CommandEntry& entry) { return entry_matches(entry, site); });
}

bool allowed_by_acl(const ResolvedAccess& access, std::string_view command, const CallSite& site) {
  // The deny table is read first: one matching deny entry rejects the call whatever the allow
  // table holds.
  return !table_matches(access.denied_commands, command, site) &&
         table_matches(access.allowed_commands, command, site);
}

// The "url" pattern of one scope value, or nothing when the value carries none.
std::optional<std::string_view> url_pattern(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find("url");
  if (found == value.end() || !found->is_string()) return std::nullopt;
  // The view points into the JSON value, so it is valid only while that value lives.
  return std::string_view(found->get_ref<const std::string&>());
}

}  // namespace

// Built on first use; local pages in window "main" only, so remote pages receive nothing from it.
const Grant& program_grant() {
  static const Grant grant{
      .origin = Origin::kLocal,
      .windows = {"main"},
      .webviews = {},
      .permissions = {"core:default", "dialog:default", "opener:default",
                      "core:window:allow-close"},
  };
  return grant;
}

base::Result<ResolvedAccess> resolve_access(const ManifestMap& manifests,
                                            std::span<const Grant> grants) {
  ResolvedAccess access;
  Resolver resolver(manifests, access);
  for (const Grant& grant : grants) {
    for (const std::string& permission : grant.permissions) {
      // Top-level references start with no current plugin, so one without a colon looks up the
      // empty plugin name.
      if (base::Status status = resolver.grant(grant, permission, {}, 0); !status) {
        return std::unexpected(status.error());
      }
    }
  }
  // On any error the partly built access is dropped and only the error returns.
  return access;
}

const ResolvedAccess& resolved_access() {
  static const ResolvedAccess access = [] {
    base::Result<ResolvedAccess> resolved =
        resolve_access(plugin_manifests(), std::span(&program_grant(), 1));
    if (!resolved) {
      // The grant and the manifests are compiled in; the tests keep them consistent.
      std::fprintf(stderr, "%s\n", resolved.error().c_str());
      // Callers of resolved_access therefore never see a failure.
      std::abort();
    }
    return *std::move(resolved);
  }();
  return access;
}

base::Result<Route> decide(const ResolvedAccess& access, std::string_view command,
                           const CallSite& site) {
  bool plugin = command.starts_with(kPluginPrefix);
  // The program's own commands from local pages skip the tables unless app_commands_under_acl is
  // set; from a remote page they are checked, and since every key starts with "plugin:", they are
  // always rejected.
  bool checked = plugin || site.origin == Origin::kRemote || access.app_commands_under_acl;
  if (checked && !allowed_by_acl(access, command, site)) {
    return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
  }
  return plugin ? Route::kPlugin : Route::kApp;
}

base::Status check_open_url(const ResolvedAccess& access, std::string_view url,
                            const std::optional<std::string>& with) {
  std::vector<const Scope*> scopes;
  // Only the opener's plugin-wide scope and the scopes of open_url allow entries count; entries
  // without a scope id add nothing.
  if (auto global = access.global_scopes.find("opener"); global != access.global_scopes.end()) {
    scopes.push_back(&global->second);
  }
  if (auto entries = access.allowed_commands.find("plugin:opener|open_url");
      entries != access.allowed_commands.end()) {
    for (const CommandEntry& entry : entries->second) {
      if (!entry.scope_id) continue;
      if (auto scope = access.command_scopes.find(*entry.scope_id);
          scope != access.command_scopes.end()) {
        scopes.push_back(&scope->second);
      }
    }
  }

  auto matches = [url](const nlohmann::json& value) {
    std::optional<std::string_view> pattern = url_pattern(value);
    return pattern && glob_match(*pattern, url);
  };
  bool denied = false;
  bool allowed = false;
  for (const Scope* scope : scopes) {
    // Allow and deny gather over all scopes; any matching deny outweighs any matching allow.
    denied = denied || std::any_of(scope->deny.begin(), scope->deny.end(), matches);
    // No allow entry names an application, so one only matches a call that names none.
    allowed = allowed || (!with && std::any_of(scope->allow.begin(), scope->allow.end(), matches));
  }
  if (allowed && !denied) return {};
  // A named application fails every time, since allowed stays false whenever `with` is set.
  if (with) return std::unexpected(fmt::format("Not allowed to open url {} with {}", url, *with));
  return std::unexpected(fmt::format("Not allowed to open url {}", url));
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: on a mismatch, let the last "*" swallow one more
  // character. Linear in practice, quadratic at worst.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  // Trace "a*b" on "a/x/b": 'a' matches; '*' records star at 1, text 1; '/', 'x' and '/' each
  // mismatch 'b' and retry one character later; 'b' matches at text 4, and the pattern ends with
  // the text.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace shell
