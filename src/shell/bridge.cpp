/*
 * Wires one webview to the page bridge. The content manager injects the bridge script and forwards
 * each posted text to handle_call. handle_call parses the text, finds the window, and decides
 * access from whether the webview shows one of the program's own pages. It then sends the call to
 * a plugin command or to the application's command handler. Each path either answers the responder
 * or passes it on. Only a call whose callbacks cannot be read is reported on standard error
 * instead.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>

#include "shell/access.h"
#include "shell/app_uri.h"
#include "shell/bridge_message.h"
#include "shell/g_ref.h"
#include "shell/gtk_app.h"
#include "shell/invocation.h"

namespace shell {
namespace {

// The connection's user data: the app and the webview label that every message from this manager
// is routed with. The closure's destroy callback frees it.
struct Endpoint {
  GtkApp* app;
  std::string label;
};

void on_script_message(WebKitUserContentManager*, compat::ScriptMessage* message, gpointer data) {
  const auto* endpoint = static_cast<const Endpoint*>(data);
  JSCValue* value = compat::script_message_value(message);
  // Only text messages are handled. Anything else carries no readable callbacks, so it can only be
  // reported.
  if (!jsc_value_is_string(value)) {
    std::fputs("quarrow: a page posted a call that is not a text\n", stderr);
    return;
  }
  const GCharRef text(jsc_value_to_string(value));
  handle_call(*endpoint->app, endpoint->label, text.get());
}

// "plugin:dialog|open" -> plugin "dialog", command "open".
struct PluginName {
  std::string_view plugin;
  std::string_view command;
};

PluginName split_plugin_name(std::string_view full) {
  std::string_view rest = full.substr(std::string_view("plugin:").size());
  const std::size_t bar = rest.find('|');
  // Without a '|' the whole rest after "plugin:" is the plugin name and the command name is empty,
  // so "plugin:dialog" looks up command "" in plugin "dialog".
  if (bar == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, bar), rest.substr(bar + 1)};
}

void run_plugin_command(GtkApp& app, Window& window, std::string_view command,
                        const Payload& payload, Responder responder) {
  const auto [plugin_name, command_name] = split_plugin_name(command);
  const Plugin* plugin = app.find_plugin(plugin_name);
  // An unknown plugin, an unknown command and a bytes payload each reject the call. Otherwise the
  // responder passes to the command, so every path either answers or hands on.
  if (plugin == nullptr) {
    responder.reject(command_not_implemented(command));
    return;
  }
  const auto found = plugin->commands.find(command_name);
  if (found == plugin->commands.end()) {
    responder.reject(command_not_implemented(command));
    return;
  }
  const auto* args = std::get_if<nlohmann::ordered_json>(&payload);
  if (args == nullptr) {
    responder.reject(fmt::format("command {} takes JSON arguments, not a bytes payload", command));
    return;
  }
  // The responder moves into the call, and from here the command is responsible for answering.
  PluginCall call{app, window, command, *args, std::move(responder)};
  found->second(call);
}

}  // namespace

WebKitUserContentManager* new_bridge_content_manager(GtkApp& app, std::string label) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const UserScriptRef script(
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());

  const std::string signal = fmt::format("script-message-received::{}", kBridgeHandler);
  // Each manager gets its own heap Endpoint, owning a copy of the label. The destroy callback
  // deletes it when the closure is released.
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_script_message), new Endpoint{&app, std::move(label)},
      +[](gpointer data, GClosure*) { delete static_cast<Endpoint*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(manager,
                                                              std::string(kBridgeHandler).c_str());
  return manager;
}

void handle_call(GtkApp& app, std::string_view label, std::string_view text) {
  Window* window = app.get_window(label);
  // A call from a label with no window is dropped unanswered.
  if (window == nullptr) return;

  auto parsed = parse_call_message(text);
  if (!parsed) {
    const MalformedCall& bad = parsed.error();
    // Without callback ids there is nothing to reject to, so the reason goes only to standard
    // error. With them, the page receives the rejection.
    if (!bad.ids) {
      std::fprintf(stderr, "quarrow: a page call cannot be answered: %s\n", bad.reason.c_str());
      return;
    }
    app.responder_for(window->label(), bad.ids->callback, bad.ids->error).reject(bad.reason);
    return;
  }
  CallMessage& call = *parsed;
  Responder responder = app.responder_for(window->label(), call.ids.callback, call.ids.error);

  // Only the program's own pages, served under its own scheme and host, call locally.
  const char* uri = webkit_web_view_get_uri(window->web_view());
  // A null address (nothing loaded) is read as empty text, which is not an app address, so the
  // call counts as remote.
  const CallSite site{is_app_uri(uri ? uri : "") ? Origin::kLocal : Origin::kRemote,
                      window->label(), window->label()};
  const auto route = decide(*app.context().access, call.command, site);
  // A refused route rejects with the decision's error text.
  if (!route) {
    responder.reject(route.error());
    return;
  }
  if (*route == Route::kPlugin) {
    run_plugin_command(app, *window, call.command, call.payload, std::move(responder));
    return;
  }
  Invocation invocation{
      call.command, std::move(call.payload),
      WebviewRef{window->label(), WindowRef{window->label(), {window->label()}}, &app},
      std::move(responder)};
  const CommandHandler handler = app.handler();
  // A missing handler, or one that returns false, leads to a command-not-found rejection. The
  // responder is read from the invocation because it was moved there.
  if (handler == nullptr || !handler(invocation)) {
    invocation.responder.reject(command_not_found(invocation.command));
  }
}

}  // namespace shell
