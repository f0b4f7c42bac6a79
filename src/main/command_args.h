// Reading the page's arguments for the program's commands, with the rejection texts of the
// shell's argument reader, and turning the page's path text into a path. Only the one argument
// the commands take, "filePath".
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/invocation.h"

namespace app {

// The string value of "filePath" in the call's JSON object, unchanged (an empty string too).
// The error is the full rejection text "invalid args `filePath` for command `…`: …".
[[nodiscard]] base::Result<std::string> read_file_path(const shell::Invocation& invocation);

// The path that a page's path text names; the only road from a page text to a path. On this
// platform the text's UTF-8 bytes are the path as they stand. A text with U+0000 in it names
// no file (the system would read the path only up to it), so it fails, with a reason of ours
// for the caller's message.
[[nodiscard]] base::Result<std::filesystem::path> path_from_page_text(std::string_view text);

// How a value that is not what was expected is named in a type mismatch: "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map", "string \"x\"".
[[nodiscard]] std::string describe_json_kind(const nlohmann::ordered_json& value);

}  // namespace app
