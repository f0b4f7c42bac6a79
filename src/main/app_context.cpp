#include "main/app_context.h"

#include <fmt/format.h>

#include "main/app_config.h"
#include "main/version.h"
#include "shell/access.h"

namespace app {
namespace {

// GTK has no system metric for a window icon's size; the icon's rule turns an unknown size
// into the 32-pixel standard.
constexpr int kStandardIconSize = 0;

}  // namespace

shell::Context AppContext::shell_context() const {
  shell::Context shell{.identifier = kIdentifier,
                       .windows = kWindows,
                       .window_icon = std::nullopt,
                       .access = &shell::resolved_access(),
                       .assets = assets};
  if (default_window_icon) {
    shell.window_icon = shell::IconView{default_window_icon->width, default_window_icon->height,
                                        default_window_icon->rgba};
  }
  return shell;
}

base::Result<AppContext> make_app_context(const shell::AssetTable& assets) {
  if (!parse_version(kVersion)) {
    return std::unexpected(
        fmt::format("the package version {} is not a semantic version", kVersion));
  }
  return AppContext{
      .default_window_icon = load_default_window_icon(kStandardIconSize),
      .assets = &assets,
  };
}

}  // namespace app
