// Version texts of the form major.minor.patch: reading one into three numbers, and deciding
// whether one version is newer than another. Pure functions; no pre-release or build parts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace app {

// Major, minor and patch, in this order.
using Version = std::array<std::uint64_t, 3>;

// Reads a version text: surrounding Unicode whitespace and leading "v"/"V" letters are set
// aside, then three full-stop separated unsigned decimal numbers (each with optional blanks
// around it and an optional "+") are required; text after a third full stop is ignored.
// Yields nothing when the text is not such a version.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// True when `remote` is greater than `built_in` by major, then minor, then patch.
[[nodiscard]] constexpr bool is_newer(const Version& remote, const Version& built_in) {
  return remote > built_in;  // std::array compares element by element, in order
}

}  // namespace app
