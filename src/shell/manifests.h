// The permission manifests of the shell's plugins: for each plugin the page could call, the
// permissions it offers ("allow-"/"deny-" per command, a few extras) and its default set.
// They only describe what could be granted; what the page may call is the resolved access.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One grantable permission of a plugin.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

// A named list of permissions. A member is an identifier of the same plugin, or
// "<plugin>:<identifier>" for one of another plugin.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifests by plugin name ("core:window", "dialog", ...).
using ManifestMap = std::map<std::string, Manifest, std::less<>>;

// The twelve manifests of the shell's plugins: the nine core plugins, the umbrella "core",
// "dialog" and "opener". Built on first use (thread-safe); valid for the life of the process.
const ManifestMap& plugin_manifests();

}  // namespace shell
