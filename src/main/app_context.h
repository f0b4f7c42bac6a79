// The application context: what the shell is built from, produced once at start-up — the
// compiled-in configuration of app_config.h, the default window icon, the page's access
// tables and the embedded page. Nothing of it is read from disk or changed afterwards.
#pragma once

#include <optional>

#include "base/result.h"
#include "main/window_icon.h"
#include "shell/assets.h"
#include "shell/context.h"

namespace app {

struct AppContext {
  std::optional<RgbaImage> default_window_icon;  // none: the window gets no icon from here
  const shell::AssetTable* assets = nullptr;     // the table passed in

  // The shell's view of this context; its window icon borrows default_window_icon, so the
  // context must outlive the shell built from it.
  [[nodiscard]] shell::Context shell_context() const;
};

// Produces the context around `assets`, which must outlive it. Fails only when the compiled-in
// version is not a version.
[[nodiscard]] base::Result<AppContext> make_app_context(const shell::AssetTable& assets);

}  // namespace app
