// The program's start-up: the shell with its facilities, the job control state and the
// command handler, built from the application context; then the window's main loop, which
// ends the process when the window closes.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/open_file_limit.h"
#include "main/app_config.h"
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
  auto shell = std::move(builder).build(context->shell_context());
  if (!shell) {
    fmt::print(stderr, "quarrow: cannot start the window: {}\n", shell.error());
    return 1;
  }
  // A later start handed its arguments to the running window and ends here.
  if (shell->is_handed_over()) return 0;
  shell->run();
}

}  // namespace
}  // namespace app

int main() {
  // Each part of a running split holds a descriptor until the split ends.
  base::raise_open_file_limit();
  return app::start();
}
