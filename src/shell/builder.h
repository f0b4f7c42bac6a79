// Building the GTK shell: facilities added by name and set up in order, managed state by
// type, the command handler, then the build with a context and the main loop. The program's
// start-up uses only this header and the facilities.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "shell/facilities.h"
#include "shell/gtk_app.h"
#include "shell/invocation.h"
#include "shell/plugin.h"

namespace shell {

// A built shell: its windows exist and show their start pages once the loop runs.
class Shell {
 public:
  explicit Shell(std::unique_ptr<GtkApp> app) : app_(std::move(app)) {}

  // The shell of a start that handed over to a running instance: no window, nothing to run.
  [[nodiscard]] static Shell handed_over() { return Shell(nullptr); }
  [[nodiscard]] bool is_handed_over() const { return app_ == nullptr; }

  // The application; only for a shell that was not handed over.
  [[nodiscard]] GtkApp& app() { return *app_; }

  // Runs the GTK main loop on the calling (main) thread; only for a shell that was not handed
  // over. Never returns: the process ends with status 0 when the last window is closed.
  [[noreturn]] void run();

 private:
  std::unique_ptr<GtkApp> app_;
};

class Builder {
 public:
  // A builder with the shell's defaults: the page bridge and the core plugins "event" and
  // "window"; nothing of the program's.
  [[nodiscard]] static Builder with_defaults();

  // Adds a facility; facilities are set up in the order they were added, while building.
  Builder& plugin(Plugin plugin);

  // Hands value to the application's managed state under its type; a second value of one
  // type makes the build fail.
  template <class T>
  Builder& manage(T value) {
    managed_.push_back([value = std::move(value)](StateStore& store) mutable {
      return store.manage(std::move(value));
    });
    return *this;
  }

  // Installs the handler of every page call that is not a plugin command.
  Builder& invoke_handler(CommandHandler handler);

  // Builds the shell: the program name, the managed state, the facilities in order (a later
  // start of the application stops there with a handed-over shell, before GTK or any window),
  // GTK (which fails without a display), WebKit's ephemeral context with the app scheme, the
  // windows.
  // The error is the shell's description of what failed.
  [[nodiscard]] base::Result<Shell> build(Context context) &&;

 private:
  Builder() = default;

  std::vector<Plugin> plugins_;
  std::vector<std::move_only_function<bool(StateStore&)>> managed_;
  CommandHandler handler_ = nullptr;
};

}  // namespace shell
