/*
 * Checks the compiled plugin manifests against their expected counts and exceptions, then the
 * program's resolved access, single grants, unknown permissions, decide's routing, deny over
 * allow, the opener's URL check and glob_match. The render overloads turn each result into one
 * string, so every case compares one expected text. resolve builds a local-origin grant for window
 * "main" from a list of permissions, the same shape as program_grant.
 */
#include "shell/access.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/invocation.h"

namespace shell {
namespace {

// "ok", "app", "plugin" or the rejection text: one line per outcome.
std::string render(const base::Result<Route>& route) {
  // A rejection shows as its error text, unchanged.
  if (!route) return route.error();
  return *route == Route::kPlugin ? "plugin" : "app";
}

std::string render(const base::Status& status) { return status ? "ok" : status.error(); }

// The commands a table allows, by the plugin part of their full names.
std::map<std::string, std::vector<std::string>> commands_by_plugin(const CommandTable& table) {
  // Strips "plugin:" and splits at the first '|': "plugin:window|close" gives window → close;
  // commands come in key order.
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& [name, entries] : table) {
    std::string_view rest = std::string_view(name).substr(std::string_view("plugin:").size());
    std::size_t bar = rest.find('|');
    out[std::string(rest.substr(0, bar))].push_back(std::string(rest.substr(bar + 1)));
  }
  return out;
}

// On failure it records the error and returns an empty access, so the case's own expectations then
// fail readably instead of crashing.
ResolvedAccess resolve(std::vector<std::string> permissions) {
  Grant grant{.origin = Origin::kLocal,
              .windows = {"main"},
              .webviews = {},
              .permissions = std::move(permissions)};
  base::Result<ResolvedAccess> access = resolve_access(plugin_manifests(), std::span(&grant, 1));
  EXPECT_TRUE(access) << access.error();
  return access ? *std::move(access) : ResolvedAccess{};
}

TEST(Manifests, PermissionsFollowTheRuleAndTheExceptions) {
  const ManifestMap& manifests = plugin_manifests();
  // Per-manifest permission counts; they add up to the 347 checked below.
  const std::map<std::string, std::size_t> want_permissions = {
      {"core", 0},          {"core:app", 32},     {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 158}, {"dialog", 10},        {"opener", 7}};
  std::map<std::string, std::size_t> got;
  std::size_t total = 0;
  for (const auto& [plugin, manifest] : manifests) {
    got[plugin] = manifest.permissions.size();
    total += manifest.permissions.size();
    EXPECT_EQ(manifest.default_set.identifier, "default") << plugin;
    // The manifests hold no named sets, so resolution only ever reaches default sets and
    // permissions.
    EXPECT_TRUE(manifest.permission_sets.empty()) << plugin;
    for (const auto& [id, permission] : manifest.permissions) {
      SCOPED_TRACE(plugin + ":" + id);
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.scope_deny);
      // Every allow- permission allows exactly one command and denies none, and vice versa.
      if (id.starts_with("allow-") && id != "allow-default-urls") {
        EXPECT_EQ(permission.commands_allow.size(), 1u);
        EXPECT_TRUE(permission.commands_deny.empty());
      } else if (id.starts_with("deny-")) {
        EXPECT_EQ(permission.commands_deny.size(), 1u);
        EXPECT_TRUE(permission.commands_allow.empty());
      }
    }
    for (const std::string& member : manifest.default_set.permissions) {
      // Default sets hold no deny- members, so granting a default never fills the deny table.
      EXPECT_FALSE(member.find("deny-") != std::string::npos) << plugin << " " << member;
    }
  }
  EXPECT_EQ(got, want_permissions);
  EXPECT_EQ(total, 347u);

  // Identifiers and command names can differ: allow-confirm allows "message", and deny-ask denies
  // it.
  const Permission& nsapp =
      manifests.at("core:menu").permissions.at("allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(nsapp.commands_allow, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(manifests.at("dialog").permissions.at("allow-confirm").commands_allow,
            std::vector<std::string>{"message"});
  EXPECT_EQ(manifests.at("dialog").permissions.at("deny-ask").commands_deny,
            std::vector<std::string>{"message"});
  const Permission& urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  ASSERT_TRUE(urls.scope_allow);
  EXPECT_EQ(nlohmann::json(*urls.scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

TEST(Manifests, DefaultSets) {
  const ManifestMap& manifests = plugin_manifests();
  // core's default set names the other core plugins' default sets, from core:path:default to
  // core:tray:default.
  const std::map<std::string, std::size_t> want_sizes = {
      {"core", 9},         {"core:app", 8},     {"core:event", 4},     {"core:image", 5},
      {"core:menu", 22},   {"core:path", 8},    {"core:resources", 1}, {"core:tray", 12},
      {"core:webview", 4}, {"core:window", 28}, {"dialog", 3},         {"opener", 3}};
  std::map<std::string, std::size_t> got;
  for (const auto& [plugin, manifest] : manifests)
    got[plugin] = manifest.default_set.permissions.size();
  EXPECT_EQ(got, want_sizes);

  EXPECT_EQ(manifests.at("core").default_set.permissions.front(), "core:path:default");
  EXPECT_EQ(manifests.at("core").default_set.permissions.back(), "core:tray:default");
  EXPECT_EQ(manifests.at("opener").default_set.permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  const std::vector<std::string>& window = manifests.at("core:window").default_set.permissions;
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  // allow-close exists but is not in the window default; program_grant adds it on its own.
  EXPECT_EQ(std::count(window.begin(), window.end(), "allow-close"), 0);
  EXPECT_TRUE(manifests.at("core:window").permissions.contains("allow-close"));
  EXPECT_EQ(manifests.at("core:resources").default_set.permissions,
            std::vector<std::string>{"allow-close"});
}

TEST(ResolvedAccess, ProgramGrantAllowsThe98Commands) {
  const ResolvedAccess& access = resolved_access();
  // 98 is the sum of the per-plugin counts below; window's 29 is its 28 defaults plus allow-close,
  // and opener's three defaults give two commands.
  EXPECT_EQ(access.allowed_commands.size(), 98u);
  std::map<std::string, std::size_t> counts;
  for (const auto& [plugin, commands] : commands_by_plugin(access.allowed_commands)) {
    counts[plugin] = commands.size();
  }
  const std::map<std::string, std::size_t> want = {
      {"app", 8},  {"dialog", 3},    {"event", 4}, {"image", 5},   {"menu", 22},  {"opener", 2},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 29}};
  EXPECT_EQ(counts, want);
  EXPECT_EQ(commands_by_plugin(access.allowed_commands)["opener"],
            (std::vector<std::string>{"open_url", "reveal_item_in_dir"}));

  // No entry has a scope id because the only scoped permission, allow-default-urls, names no
  // command and so goes to the plugin-wide scope.
  const CommandEntry want_entry{.origin = Origin::kLocal,
                                .window_patterns = {"main"},
                                .webview_patterns = {},
                                .scope_id = {}};
  for (const auto& [name, entries] : access.allowed_commands) {
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0], want_entry) << name;
  }
  EXPECT_TRUE(access.denied_commands.empty());
  EXPECT_TRUE(access.command_scopes.empty());
  ASSERT_EQ(access.global_scopes.size(), 1u);
  const Scope& opener = access.global_scopes.at("opener");
  EXPECT_EQ(nlohmann::json(opener.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener.deny.empty());
  EXPECT_FALSE(access.app_commands_under_acl);
}

TEST(ResolvedAccess, SingleGrants) {
  struct Case {
    std::string_view name;
    std::vector<std::string> permissions;
    std::vector<std::string> want_allowed;
    std::size_t want_global_scopes;
  };
  // ask and confirm both grant the one command "message".
  const Case cases[] = {
      {"ask is message", {"dialog:allow-ask"}, {"plugin:dialog|message"}, 0},
      {"confirm is message", {"dialog:allow-confirm"}, {"plugin:dialog|message"}, 0},
      {"urls alone allow nothing", {"opener:allow-default-urls"}, {}, 1},
      {"window close", {"core:window:allow-close"}, {"plugin:window|close"}, 0},
      {"resources default", {"core:resources:default"}, {"plugin:resources|close"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedAccess access = resolve(c.permissions);
    std::vector<std::string> allowed;
    for (const auto& [name, entries] : access.allowed_commands) allowed.push_back(name);
    EXPECT_EQ(allowed, c.want_allowed);
    EXPECT_EQ(access.global_scopes.size(), c.want_global_scopes);
  }
}

TEST(ResolvedAccess, UnknownPermissionFails) {
  struct Case {
    std::string_view permission, want;
  };
  // An unknown identifier, an unknown plugin, and an underscore where the manifest has a hyphen.
  const Case cases[] = {
      {"dialog:allow-nothing", "Permission dialog:allow-nothing not found"},
      {"printer:default", "Permission printer:default not found"},
      {"core:window:allow_close", "Permission core:window:allow_close not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permission);
    Grant grant{.origin = Origin::kLocal,
                .windows = {"main"},
                .webviews = {},
                .permissions = {std::string(c.permission)}};
    base::Result<ResolvedAccess> access = resolve_access(plugin_manifests(), std::span(&grant, 1));
    ASSERT_FALSE(access);
    EXPECT_EQ(access.error(), c.want);
  }
}

TEST(Decide, Calls) {
  struct Case {
    std::string_view command;
    Origin origin;
    std::string_view window;
    std::string_view want;
  };
  const Case cases[] = {
      {"plugin:dialog|open", Origin::kLocal, "main", "plugin"},
      {"plugin:opener|open_url", Origin::kLocal, "main", "plugin"},
      {"plugin:event|listen", Origin::kLocal, "main", "plugin"},
      {"plugin:window|close", Origin::kLocal, "main", "plugin"},
      {"plugin:resources|close", Origin::kLocal, "main", "plugin"},
      {"plugin:window|set_title", Origin::kLocal, "main",
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:opener|open_path", Origin::kLocal, "main",
       "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:app|exit", Origin::kLocal, "main", "Command plugin:app|exit not allowed by ACL"},
      {"plugin:dialog|ask", Origin::kLocal, "main", "Command plugin:dialog|ask not allowed by ACL"},
      {"plugin:dialog", Origin::kLocal, "main", "Command plugin:dialog not allowed by ACL"},
      {"plugin:core:window|close", Origin::kLocal, "main",
       "Command plugin:core:window|close not allowed by ACL"},
      // The program's own commands from its own pages reach the handler, known or not.
      {"splitter_file", Origin::kLocal, "main", "app"},
      {"no_such_command", Origin::kLocal, "main", "app"},
      {"splitter_file", Origin::kLocal, "other", "app"},
      // A remote page gets nothing, not even the program's own commands.
      {"plugin:dialog|open", Origin::kRemote, "main",
       "Command plugin:dialog|open not allowed by ACL"},
      {"splitter_file", Origin::kRemote, "main", "Command splitter_file not allowed by ACL"},
      {"request_version", Origin::kRemote, "main", "Command request_version not allowed by ACL"},
      // Window patterns match the whole label, case-sensitively.
      {"plugin:dialog|open", Origin::kLocal, "other",
       "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open", Origin::kLocal, "Main",
       "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open", Origin::kLocal, "main2",
       "Command plugin:dialog|open not allowed by ACL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + std::string(c.window));
    // The program grant names no webviews, so only the window label decides.
    CallSite site{.origin = c.origin, .window_label = c.window, .webview_label = c.window};
    EXPECT_EQ(render(decide(resolved_access(), c.command, site)), c.want);
  }
  EXPECT_EQ(command_not_found("frobnicate"), "Command frobnicate not found");
}

TEST(Decide, DenyWinsOverAllow) {
  // title is allowed by the window default and denied by deny-title; theme, allowed by the same
  // default and never denied, passes.
  ResolvedAccess access = resolve({"core:window:default", "core:window:deny-title"});
  CallSite site{.origin = Origin::kLocal, .window_label = "main", .webview_label = "main"};
  EXPECT_EQ(render(decide(access, "plugin:window|title", site)),
            "Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(render(decide(access, "plugin:window|theme", site)), "plugin");
}

TEST(CheckOpenUrl, ProgramScope) {
  struct Case {
    std::string_view url;
    std::optional<std::string> with;
    std::string_view want;
  };
  const Case cases[] = {
      {"https://example.com/help?a=1#b", std::nullopt, "ok"},
      {"http://example.com", std::nullopt, "ok"},
      {"http://", std::nullopt, "ok"},
      {"mailto:someone@example.com", std::nullopt, "ok"},
      {"tel:+4912345", std::nullopt, "ok"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"HTTP://example.com", std::nullopt, "Not allowed to open url HTTP://example.com"},
      {"http:x", std::nullopt, "Not allowed to open url http:x"},
      {"ftp://example.com", std::nullopt, "Not allowed to open url ftp://example.com"},
      {" https://example.com", std::nullopt, "Not allowed to open url  https://example.com"},
      {"", std::nullopt, "Not allowed to open url "},
      {"https://example.com", "firefox",
       "Not allowed to open url https://example.com with firefox"},
      {"file:///x", "firefox", "Not allowed to open url file:///x with firefox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(render(check_open_url(resolved_access(), c.url, c.with)), c.want);
  }
}

TEST(CheckOpenUrl, NoScopeAllowsNothing) {
  // The open_url command is allowed but no scope exists, so no URL can match an allow value.
  ResolvedAccess access = resolve({"opener:allow-open-url"});
  EXPECT_EQ(render(check_open_url(access, "https://example.com", std::nullopt)),
            "Not allowed to open url https://example.com");
}

TEST(GlobMatch, WholeTextCaseSensitive) {
  struct Case {
    std::string_view pattern, text;
    bool want;
  };
  // "?" and "[a]" match only themselves; "*" alone matches the empty text.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "a/b/c", true},
      {"http://*", "http://", true},
      {"http://*", "http://a/b", true},
      {"http://*", "http:/", false},
      {"a*b", "a/x/b", true},
      {"a*b", "a/x/bc", false},
      {"*a", "bba", true},
      {"a*a*a", "aaa", true},
      {"a*a*a", "aa", false},
      {"a**b", "ab", true},
      {"*b*", "abc", true},
      {"?", "a", false},
      {"[a]", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    EXPECT_EQ(glob_match(c.pattern, c.text), c.want);
  }
}

}  // namespace
}  // namespace shell
