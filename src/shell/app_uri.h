// Addresses of the program's own pages: the custom scheme and host under which the embedded
// assets are served, and the reading of such an address back into an asset path. Nothing
// here serves or decides access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kAppScheme = "quarrow";
inline constexpr std::string_view kAppHost = "localhost";

// The address of a path relative to the application ("index.html" ->
// "quarrow://localhost/index.html").
[[nodiscard]] std::string app_url(std::string_view relative);

// The asset path ("/" + key path, percent escapes decoded, query and fragment dropped) that an
// address of the program's own scheme and host names; nothing for any other address, for a
// port or user part, and for a malformed escape.
[[nodiscard]] std::optional<std::string> app_asset_path(std::string_view uri);

// True when uri is one of the program's own pages: scheme and host as above.
[[nodiscard]] bool is_app_uri(std::string_view uri);

}  // namespace shell
