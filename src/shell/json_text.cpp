#include "shell/json_text.h"

namespace shell {

std::string to_json_text(const nlohmann::ordered_json& value) {
  // indent -1 is the compact form; ensure_ascii off leaves non-ASCII as UTF-8; replace turns
  // invalid UTF-8 (a path from the file system) into U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string to_json_string(std::string_view text) {
  return to_json_text(nlohmann::ordered_json(std::string(text)));
}

}  // namespace shell
