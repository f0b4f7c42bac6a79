// What the shell is built from: the application identifier, the windows to create, the
// default window icon, the resolved page access and the embedded assets. The shell keeps the
// context for the life of the process and only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/access.h"
#include "shell/assets.h"

namespace shell {

// One window and its webview (both bear the label): static data of the application.
struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the application: a path of the embedded assets
  std::string_view title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;  // 0: no minimum
  bool center = false, resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, visible = true, focus = true, decorations = true;
};

// An icon image owned by the caller: width × height pixels, rows top to bottom, each red,
// green, blue, alpha. The shell copies it while it builds the windows.
struct IconView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct Context {
  std::string_view identifier;  // keys single-instance enforcement and names WebKit's program
  std::span<const WindowConfig> windows;   // static data; lives for the process
  std::optional<IconView> window_icon;     // none: the windows get no icon of the application
  const ResolvedAccess* access = nullptr;  // required; lives for the process
  const AssetTable* assets = nullptr;      // required; lives for the process
};

}  // namespace shell
