// The application's compiled-in configuration: version, identifier, maker's host and its one
// window.
// Nothing here is read at run time or changeable by the user.
#pragma once

#include <array>
#include <string_view>

#include "main/maker_host.h"  // kMakerHost, a build setting
#include "shell/context.h"

namespace app {

// The product version; the update check compares the published version against it.
inline constexpr std::string_view kVersion = "0.1.2";
// Keys single-instance enforcement: a second start with this identifier hands over and exits.
inline constexpr std::string_view kIdentifier = "quarrow-app";

inline constexpr shell::WindowConfig kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = "Quarrow",
    .width = 600,
    .height = 450,
    .min_width = 600,
    .min_height = 450,
    .center = true,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .fullscreen = false,
    .maximized = false,
    .visible = true,
    .focus = true,
    .decorations = true,
};
inline constexpr std::array kWindows{kMainWindow};

}  // namespace app
