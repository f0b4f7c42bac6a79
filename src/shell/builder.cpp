#include "shell/builder.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "shell/app_uri.h"
#include "shell/bridge.h"
#include "shell/g_ref.h"
#include "shell/gtk_compat.h"
#include "shell/test_hooks.h"
#include "shell/uri_scheme.h"

namespace shell {
namespace {

std::string no_display_text() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; the window needs a "
           "graphical session";
  }
  return fmt::format("cannot open the display {}", x11 != nullptr && *x11 != '\0' ? x11 : wayland);
}

void create_window(GtkApp& app, WebKitWebContext* web_context, const WindowConfig& config,
                   bool automation) {
  // The view takes its own reference to the content manager.
  const GObjectRef<WebKitUserContentManager> content(
      new_bridge_content_manager(app, std::string(config.label)));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content.get(),
                                            "is-controlled-by-automation", automation, nullptr));
  restrict_navigation(view);
  const auto& icon = app.context().window_icon;
  Window& window = app.add_window(std::make_unique<Window>(config, view, icon ? &*icon : nullptr));
  if (automation) {
    // A session's end closes its browsing context; for this program that is the window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer gtk_window) {
                       gtk_widget_destroy(GTK_WIDGET(gtk_window));
                     }),
                     window.gtk_window());
  }
  webkit_web_view_load_uri(window.web_view(), app_url(config.url).c_str());
}

// Lets a WebDriver session drive the first window's view instead of opening views of its own.
void allow_automation(GtkApp& app, WebKitWebContext* web_context) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(
      web_context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        g_signal_connect(
            session, "create-web-view",
            G_CALLBACK(+[](WebKitAutomationSession*, gpointer app_data) -> WebKitWebView* {
              auto* gtk_app = static_cast<GtkApp*>(app_data);
              const auto& windows = gtk_app->context().windows;
              if (windows.empty()) return nullptr;
              Window* window = gtk_app->get_window(windows.front().label);
              return window != nullptr ? window->web_view() : nullptr;
            }),
            data);
      }),
      &app);
}

}  // namespace

void Shell::run() {
  gtk_main();
  // The loop ends only when the last window is gone, which already ended the process; a
  // loop stopped any other way ends it the same.
  std::fflush(nullptr);
  ::_exit(0);
}

Builder Builder::with_defaults() {
  Builder builder;
  builder.plugin(event_plugin());
  builder.plugin(window_plugin());
  return builder;
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = handler;
  return *this;
}

base::Result<Shell> Builder::build(Context context) && {
  assert(context.access != nullptr && context.assets != nullptr);
  // WebKit names its own data and processes after the program.
  g_set_prgname(std::string(context.identifier).c_str());

  auto app = std::make_unique<GtkApp>(std::move(context), handler_, std::move(plugins_));
  for (auto& put : managed_) {
    if (!put(app->state())) return std::unexpected("managed state: a second value of one type");
  }
  for (Plugin& plugin : app->plugins()) {
    if (!plugin.setup) continue;
    auto outcome = plugin.setup(app.get());
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == SetupOutcome::kHandedOver) return Shell::handed_over();
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(no_display_text());

  // Ephemeral: the program stores nothing, WebKit's website data included.
  // The web views keep their own references to it.
  const GObjectRef<WebKitWebContext> web_context(webkit_web_context_new_ephemeral());
  register_app_scheme(web_context.get(), *app->context().assets);
  const bool automation = automation_requested();
  if (automation) allow_automation(*app, web_context.get());
  for (const WindowConfig& config : app->context().windows) {
    create_window(*app, web_context.get(), config, automation);
  }
  return Shell(std::move(app));
}

}  // namespace shell
