#include "main/app_context.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

namespace app {
namespace {

constexpr std::array<WindowConfig, 1> kWindows = {kMainWindow};
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::string_view kDevUrl = "http://localhost:5173";
// GTK has no system metric for a window icon's size; the icon's rule turns an unknown size
// into the 32-pixel standard.
constexpr int kStandardIconSize = 0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers of letters, digits and "-"; in a pre-release, an
// all-digit identifier has no leading zero.
bool valid_identifiers(std::string_view text, bool pre_release) {
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty()) return false;
    bool digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      digits = digits && is_digit(c);
    }
    if (pre_release && digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    std::optional<std::uint64_t> number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

base::Result<AppContext> make_app_context(const shell::AssetTable& assets) {
  std::optional<SemanticVersion> version = parse_semantic_version(kVersion);
  if (!version) {
    return std::unexpected(
        fmt::format("the package version {} is not a semantic version", kVersion));
  }
  return AppContext{
      .config = {.product_name = kProductName,
                 .version = kVersion,
                 .identifier = kIdentifier,
                 .windows = kWindows,
                 .frontend_dist = kFrontendDist,
                 .dev_url = kDevUrl,
                 .packaging_icons = kPackagingIcons,
                 .content_security_policy = std::nullopt,
                 .isolate_page_commands = false},
      .package = {.name = kProductName,
                  .version = *std::move(version),
                  .description = kDescription,
                  .package_name = kPackageName},
      .default_window_icon = load_default_window_icon(kStandardIconSize),
      .manifests = &shell::plugin_manifests(),
      .access = &shell::resolved_access(),
      .assets = &assets,
  };
}

}  // namespace app
