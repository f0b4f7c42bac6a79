/*
 * Builds addresses under the application's own scheme and host, and reads such an address back
 * into a percent-decoded asset path. app_asset_path checks, in order, the scheme without case, the
 * "//" authority marker and an exact host. It then drops any query and fragment and only then
 * decodes escapes, so an escaped '?' stays part of the path.
 */
#include "shell/app_uri.h"

#include <fmt/format.h>

#include "base/ascii.h"

namespace shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two characters after it: "bad%2" has one and fails, as does a '%' at the very
    // end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two hex digits make one byte: "%20" gives 2*16+0 = 32, a space. A multibyte character
    // decodes byte by byte.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

std::string app_url(std::string_view relative) {
  if (relative.starts_with('/')) relative.remove_prefix(1);
  return fmt::format("{}://{}/{}", kAppScheme, kAppHost, relative);
}

std::optional<std::string> app_asset_path(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // URL schemes compare without case; the host of our own pages is written exactly.
  if (!base::equals_ascii_folded(uri.substr(0, colon), kAppScheme)) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authority_end = rest.find_first_of("/?#");
  // The whole authority must equal the host, so a port ("localhost:8080"), a user part or a longer
  // name is rejected. With no '/', '?' or '#', npos takes the entire rest.
  if (rest.substr(0, authority_end) != kAppHost) return std::nullopt;
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) rest = "/";
  return percent_decode(rest);
}

bool is_app_uri(std::string_view uri) { return app_asset_path(uri).has_value(); }

}  // namespace shell
