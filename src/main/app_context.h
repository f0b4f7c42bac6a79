// The application context: what the shell is built from, produced once at start-up — the
// compiled-in configuration, the package information, the default window icon, the page's
// access tables and the embedded page. Nothing of it is read from disk or changed afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "main/app_config.h"
#include "main/window_icon.h"
#include "shell/access.h"
#include "shell/assets.h"
#include "shell/manifests.h"

namespace app {

// A semantic version: major.minor.patch, an optional pre-release and optional build metadata.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Reads a semantic version text strictly ("1.2.3", "1.2.3-rc.1+build.5"): no leading zeros in
// numbers, no surrounding text. Nothing when the text is not one.
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The application configuration: static data, valid for the life of the process.
struct AppConfiguration {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::span<const WindowConfig> windows;
  std::string_view frontend_dist;  // build setting: the page folder, relative to the project
  std::string_view dev_url;        // build setting of development builds; never contacted
  std::span<const std::string_view> packaging_icons;
  std::optional<std::string_view> content_security_policy;  // none: pages are served without
  bool isolate_page_commands = false;  // no isolating frame between page and command bridge
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view description;
  std::string_view package_name;
};

struct AppContext {
  AppConfiguration config;
  PackageInfo package;
  std::optional<RgbaImage> default_window_icon;   // none: the window gets no icon from here
  const shell::ManifestMap* manifests = nullptr;  // lives for the process
  const shell::ResolvedAccess* access = nullptr;  // lives for the process
  const shell::AssetTable* assets = nullptr;      // the table passed in
};

// Produces the context around `assets`, which must outlive it. Fails only when the compiled-in
// package version is not a semantic version.
[[nodiscard]] base::Result<AppContext> make_app_context(const shell::AssetTable& assets);

}  // namespace app
