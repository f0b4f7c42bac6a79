/*
 * Builds the permission manifests of the shell's plugins from static command tables, once per
 * process. manifest_from_commands gives each plugin an "allow-" and a "deny-" permission per
 * command and a default set of "allow-" identifiers taken from its default list. build_manifests
 * runs that over kPlugins, then adds the dialog's ask/confirm permissions, the opener's URL scope
 * permission and the umbrella "core" manifest, whose default set names the default sets of the
 * core plugins. plugin_manifests caches the finished map in a function-local static, so every
 * caller shares one map.
 */
#include "shell/manifests.h"

#include <span>
#include <string_view>

namespace shell {
namespace {

using Names = std::span<const std::string_view>;

// The commands of one plugin and the commands whose "allow-" permission forms its default set,
// in the set's order.
struct PluginCommands {
  // The plugin's key in the manifest map; the nine core entries carry a "core:" prefix, "dialog"
  // and "opener" do not.
  std::string_view plugin;
  // Each name yields two permissions, so a plugin with n commands gets 2n permissions before any
  // extras.
  Names commands;
  // Each entry names one of commands, so every member of the default set refers to a permission
  // that manifest_from_commands creates; the order here becomes the set's order.
  Names default_commands;
};

// The command lists are sorted by name, but that order has no effect on the result: permissions go
// into a std::map, which orders by key in any case.
constexpr std::string_view kAppCommands[] = {"app_hide",
                                             "app_show",
                                             "bundle_type",
                                             "default_window_icon",
                                             "exit",
                                             "fetch_data_store_identifiers",
                                             "identifier",
                                             "name",
                                             "register_listener",
                                             "remove_data_store",
                                             "remove_listener",
                                             "set_app_theme",
                                             "set_dock_visibility",
                                             "shell_version",
                                             "supports_multiple_windows",
                                             "version"};
// The app default set grants these eight queries and the listener calls; app_hide, app_show, exit,
// the setters, the data-store commands and default_window_icon are left to an explicit "allow-"
// grant.
constexpr std::string_view kAppDefault[] = {"version",         "name",
                                            "shell_version",   "identifier",
                                            "bundle_type",     "register_listener",
                                            "remove_listener", "supports_multiple_windows"};

constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Every event command is in the default set, in the order listen, unlisten, emit, emit_to.
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// As with events, the image default covers all five commands, only reordered.
constexpr std::string_view kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view kMenuCommands[] = {"append",
                                              "create_default",
                                              "get",
                                              "insert",
                                              "is_checked",
                                              "is_enabled",
                                              "items",
                                              "new",
                                              "popup",
                                              "prepend",
                                              "remove",
                                              "remove_at",
                                              "set_accelerator",
                                              "set_as_app_menu",
                                              "set_as_help_menu_for_nsapp",
                                              "set_as_window_menu",
                                              "set_as_windows_menu_for_nsapp",
                                              "set_checked",
                                              "set_enabled",
                                              "set_icon",
                                              "set_text",
                                              "text"};
// The menu default lists all 22 menu commands, so granting core:menu:default allows the whole menu
// API.
constexpr std::string_view kMenuDefault[] = {"new",
                                             "append",
                                             "prepend",
                                             "insert",
                                             "remove",
                                             "remove_at",
                                             "items",
                                             "get",
                                             "popup",
                                             "create_default",
                                             "set_as_app_menu",
                                             "set_as_window_menu",
                                             "text",
                                             "set_text",
                                             "is_enabled",
                                             "set_enabled",
                                             "set_accelerator",
                                             "set_as_windows_menu_for_nsapp",
                                             "set_as_help_menu_for_nsapp",
                                             "is_checked",
                                             "set_checked",
                                             "set_icon"};

constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
// The path default covers all eight path commands.
constexpr std::string_view kPathDefault[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};

// This one list serves as both the commands and the default of core:resources, so its default set
// is just "allow-close".
constexpr std::string_view kResourcesCommands[] = {"close"};

constexpr std::string_view kTrayCommands[] = {"get_by_id",
                                              "new",
                                              "remove_by_id",
                                              "set_icon",
                                              "set_icon_as_template",
                                              "set_icon_with_as_template",
                                              "set_menu",
                                              "set_show_menu_on_left_click",
                                              "set_temp_dir_path",
                                              "set_title",
                                              "set_tooltip",
                                              "set_visible"};
// The tray default likewise holds all twelve tray commands.
constexpr std::string_view kTrayDefault[] = {"new",
                                             "get_by_id",
                                             "remove_by_id",
                                             "set_icon",
                                             "set_menu",
                                             "set_tooltip",
                                             "set_title",
                                             "set_visible",
                                             "set_temp_dir_path",
                                             "set_icon_as_template",
                                             "set_icon_with_as_template",
                                             "set_show_menu_on_left_click"};

constexpr std::string_view kWebviewCommands[] = {"clear_all_browsing_data",
                                                 "create_webview",
                                                 "create_webview_window",
                                                 "get_all_webviews",
                                                 "internal_toggle_devtools",
                                                 "print",
                                                 "reparent",
                                                 "set_webview_auto_resize",
                                                 "set_webview_background_color",
                                                 "set_webview_focus",
                                                 "set_webview_position",
                                                 "set_webview_size",
                                                 "set_webview_zoom",
                                                 "webview_close",
                                                 "webview_hide",
                                                 "webview_position",
                                                 "webview_show",
                                                 "webview_size"};
// Only four of the eighteen webview commands are in the default set: listing webviews, reading
// position and size, and toggling the devtools; creating, closing, showing, hiding and every set_
// command need their own grant.
constexpr std::string_view kWebviewDefault[] = {"get_all_webviews", "webview_position",
                                                "webview_size", "internal_toggle_devtools"};

constexpr std::string_view kWindowCommands[] = {"activity_name",
                                                "available_monitors",
                                                "center",
                                                "close",
                                                "create",
                                                "current_monitor",
                                                "cursor_position",
                                                "destroy",
                                                "get_all_windows",
                                                "hide",
                                                "inner_position",
                                                "inner_size",
                                                "internal_toggle_maximize",
                                                "is_always_on_top",
                                                "is_closable",
                                                "is_decorated",
                                                "is_enabled",
                                                "is_focused",
                                                "is_fullscreen",
                                                "is_maximizable",
                                                "is_maximized",
                                                "is_minimizable",
                                                "is_minimized",
                                                "is_resizable",
                                                "is_visible",
                                                "maximize",
                                                "minimize",
                                                "monitor_from_point",
                                                "outer_position",
                                                "outer_size",
                                                "primary_monitor",
                                                "request_user_attention",
                                                "scale_factor",
                                                "scene_identifier",
                                                "set_always_on_bottom",
                                                "set_always_on_top",
                                                "set_background_color",
                                                "set_badge_count",
                                                "set_badge_label",
                                                "set_closable",
                                                "set_content_protected",
                                                "set_cursor_grab",
                                                "set_cursor_icon",
                                                "set_cursor_position",
                                                "set_cursor_visible",
                                                "set_decorations",
                                                "set_effects",
                                                "set_enabled",
                                                "set_focus",
                                                "set_focusable",
                                                "set_fullscreen",
                                                "set_fullscreen_on_monitor",
                                                "set_icon",
                                                "set_ignore_cursor_events",
                                                "set_max_size",
                                                "set_maximizable",
                                                "set_min_size",
                                                "set_minimizable",
                                                "set_overlay_icon",
                                                "set_position",
                                                "set_progress_bar",
                                                "set_resizable",
                                                "set_shadow",
                                                "set_simple_fullscreen",
                                                "set_size",
                                                "set_size_constraints",
                                                "set_skip_taskbar",
                                                "set_theme",
                                                "set_title",
                                                "set_title_bar_style",
                                                "set_visible_on_all_workspaces",
                                                "show",
                                                "start_dragging",
                                                "start_resize_dragging",
                                                "theme",
                                                "title",
                                                "toggle_maximize",
                                                "unmaximize",
                                                "unminimize"};
// The window default grants the query commands (positions, sizes, is_ states, monitors, title,
// theme, cursor position and the like) plus internal_toggle_maximize; no set_ command and none of
// show, hide, close, create, destroy, minimize or maximize is in it.
constexpr std::string_view kWindowDefault[] = {"get_all_windows",    "scale_factor",
                                               "inner_position",     "outer_position",
                                               "inner_size",         "outer_size",
                                               "is_fullscreen",      "is_minimized",
                                               "is_maximized",       "is_focused",
                                               "is_decorated",       "is_resizable",
                                               "is_maximizable",     "is_minimizable",
                                               "is_closable",        "is_visible",
                                               "is_enabled",         "title",
                                               "current_monitor",    "primary_monitor",
                                               "monitor_from_point", "available_monitors",
                                               "cursor_position",    "theme",
                                               "is_always_on_top",   "activity_name",
                                               "scene_identifier",   "internal_toggle_maximize"};

constexpr std::string_view kDialogCommands[] = {"message", "open", "save"};
// All three dialog commands are defaults; the ask and confirm permissions added in build_manifests
// are not.
constexpr std::string_view kDialogDefault[] = {"message", "save", "open"};

constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// open_path is a grantable command but stays out of the opener's default set; build_manifests
// appends "allow-default-urls" to this set later.
constexpr std::string_view kOpenerDefault[] = {"open_url", "reveal_item_in_dir"};

// The plugin names must be distinct: build_manifests emplaces them in turn, and a repeated name
// would be silently skipped by emplace.
constexpr PluginCommands kPlugins[] = {
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesCommands},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"dialog", kDialogCommands, kDialogDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
};

// The umbrella "core" grants the default sets of the nine core plugins, in this order.
constexpr std::string_view kCoreDefaultMembers[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// "allow-" or "deny-" followed by the command with every "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  // Example: prefix "allow-" and "remove_at" give "allow-remove-at"; "deny-" and "set_as_app_menu"
  // give "deny-set-as-app-menu".
  std::string id(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

// A permission that allows or denies one command and carries no scope.
Permission command_permission(std::string identifier, std::string_view allow,
                              std::string_view deny) {
  Permission permission;
  permission.identifier = std::move(identifier);
  // An empty view adds nothing, so passing {} for both yields a permission that names no command,
  // as allow-default-urls uses.
  if (!allow.empty()) permission.commands_allow.emplace_back(allow);
  if (!deny.empty()) permission.commands_deny.emplace_back(deny);
  return permission;
}

void add_permission(Manifest& manifest, Permission permission) {
  // The key is copied out first, so the stored Permission keeps its own identifier and the map key
  // never comes from a moved-from object.
  std::string key = permission.identifier;
  // insert_or_assign lets a later permission with the same identifier replace an earlier one
  // instead of being dropped.
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

Manifest manifest_from_commands(const PluginCommands& plugin) {
  Manifest manifest;
  // The name "default" is what the ":default" suffix in kCoreDefaultMembers refers to.
  manifest.default_set.identifier = "default";
  // Example: core:event has four commands, so this loop makes eight permissions, "allow-emit",
  // "deny-emit", "allow-emit-to" and so on.
  for (std::string_view command : plugin.commands) {
    add_permission(manifest,
                   command_permission(permission_identifier("allow-", command), command, {}));
    add_permission(manifest,
                   command_permission(permission_identifier("deny-", command), {}, command));
  }
  // The default set keeps the default list's order, for core:event ["allow-listen",
  // "allow-unlisten", "allow-emit", "allow-emit-to"], unlike the map's sorted permissions.
  for (std::string_view command : plugin.default_commands) {
    manifest.default_set.permissions.push_back(permission_identifier("allow-", command));
  }
  return manifest;
}

ManifestMap build_manifests() {
  ManifestMap manifests;
  for (const PluginCommands& plugin : kPlugins) {
    // One manifest per kPlugins entry, eleven in all, before the extras below.
    manifests.emplace(std::string(plugin.plugin), manifest_from_commands(plugin));
  }

  // The dialog's ask and confirm prompts are both served by its message command.
  Manifest& dialog = manifests.at("dialog");
  // Granting allow-ask or allow-confirm therefore allows the same command as allow-message, and
  // the deny- forms deny it.
  add_permission(dialog, command_permission("allow-ask", "message", {}));
  add_permission(dialog, command_permission("allow-confirm", "message", {}));
  add_permission(dialog, command_permission("deny-ask", {}, "message"));
  add_permission(dialog, command_permission("deny-confirm", {}, "message"));

  // A scope without a command: it applies to the opener as a whole.
  Manifest& opener = manifests.at("opener");
  // Each scope entry is an object with one "url" member holding a pattern, giving four entries for
  // mailto, tel, http and https addresses.
  std::vector<nlohmann::json> urls;
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    urls.push_back(nlohmann::json{{"url", pattern}});
  }
  // With both views empty, the permission carries no command and acts only through the scope set
  // below.
  Permission default_urls = command_permission("allow-default-urls", {}, {});
  default_urls.scope_allow = std::move(urls);
  add_permission(opener, std::move(default_urls));
  // Appended after the two command defaults, the opener's default set becomes allow-open-url,
  // allow-reveal-item-in-dir, allow-default-urls.
  opener.default_set.permissions.push_back("allow-default-urls");

  // The umbrella has no permissions of its own, only a default set made of other plugins' sets;
  // with it the map holds twelve manifests.
  Manifest core;
  core.default_set.identifier = "default";
  core.default_set.permissions.assign(std::begin(kCoreDefaultMembers),
                                      std::end(kCoreDefaultMembers));
  // "core" is not a kPlugins name, so this emplace always inserts.
  manifests.emplace("core", std::move(core));
  return manifests;
}

}  // namespace

const ManifestMap& plugin_manifests() {
  // The static is initialised on the first call, thread-safely under C++ rules, and later calls
  // return the same map without rebuilding it.
  static const ManifestMap manifests = build_manifests();
  return manifests;
}

}  // namespace shell
