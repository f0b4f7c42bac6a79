// The one place where JSON values become the compact texts sent to the page: no whitespace,
// object members in insertion order, control characters escaped (\b \t \n \f \r, others as
// \u00xx in lower case), the solidus and non-ASCII characters unescaped. Parsing is not here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace shell {

// Serialises value compactly; bytes of strings that are not valid UTF-8 become U+FFFD.
[[nodiscard]] std::string to_json_text(const nlohmann::ordered_json& value);

// Serialises text as one JSON string by the same rules.
[[nodiscard]] std::string to_json_string(std::string_view text);

}  // namespace shell
