// The program's start-up: the shell with its facilities, the job control state and the
// command handler, built from the application context; then the window's main loop, which
// ends the process when the window closes.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "main/app_context.h"
#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/builder.h"

namespace app {
namespace {

// A later start of the application brings the window forward; its arguments are ignored.
void on_second_instance(shell::GtkApp& app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  shell::Window* window = app.get_window(kMainWindow.label);
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->set_focus();
}

shell::WindowConfig shell_window(const WindowConfig& config) {
  return {.label = std::string(config.label),
          .url = std::string(config.url),
          .title = std::string(config.title),
          .width = config.width,
          .height = config.height,
          .min_width = config.min_width,
          .min_height = config.min_height,
          .center = config.center,
          .resizable = config.resizable,
          .closable = config.closable,
          .decorations = config.decorations,
          .fullscreen = config.fullscreen,
          .maximized = config.maximized,
          .visible = config.visible,
          .focus = config.focus};
}

// What the shell needs of the context; the icon's pixels stay with `context`.
shell::Context shell_context(const AppContext& context) {
  shell::Context shell;
  shell.identifier = std::string(context.config.identifier);
  for (const WindowConfig& window : context.config.windows) {
    shell.windows.push_back(shell_window(window));
  }
  if (const auto& icon = context.default_window_icon) {
    shell.window_icon = shell::IconView{icon->width, icon->height, icon->rgba};
  }
  shell.access = context.access;
  shell.assets = context.assets;
  return shell;
}

int start() {
  shell::Builder builder = shell::Builder::with_defaults();
  // First, so a later start hands over before anything else is set up.
  builder.plugin(shell::single_instance_plugin(on_second_instance));
  builder.plugin(shell::dialog_plugin());
  builder.plugin(shell::opener_plugin());
  builder.manage(JobControl{});
  builder.invoke_handler(invoke_handler);

  auto context = make_app_context(shell::embedded_assets());
  if (!context) {
    fmt::print(stderr, "quarrow: cannot produce the application context: {}\n", context.error());
    return 1;
  }
  auto shell = std::move(builder).build(shell_context(*context));
  if (!shell) {
    fmt::print(stderr, "quarrow: cannot start the window: {}\n", shell.error());
    return 1;
  }
  shell->run();
}

}  // namespace
}  // namespace app

int main() { return app::start(); }
