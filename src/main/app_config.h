// The application's compiled-in configuration: names, version, identifier and its one window.
// Nothing here is read at run time or changeable by the user.
#pragma once

#include <array>
#include <string_view>

namespace app {

inline constexpr std::string_view kProductName = "Quarrow";
// The product version; the update check compares the published version against it.
inline constexpr std::string_view kVersion = "0.1.2";
// Keys single-instance enforcement: a second start with this identifier hands over and exits.
inline constexpr std::string_view kIdentifier = "quarrow-app";
inline constexpr std::string_view kPackageName = "quarrow";
inline constexpr std::string_view kDescription = "Quarrow";

// The web host of the maker: the update manifest and the download page live there.
inline constexpr std::string_view kMakerHost = "quarrow.example.com";

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the application: served from the embedded assets
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool center, resizable, maximizable, minimizable, closable;
  bool fullscreen, maximized;
  bool visible, focus, decorations;
};

inline constexpr WindowConfig kMainWindow{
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

// Installer and executable icons, in this order; not read at run time.
inline constexpr std::array<std::string_view, 4> kPackagingIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

}  // namespace app
