/*
 * Turns the page's command arguments into the file path text and then into a path. read_file_path
 * takes the invocation's JSON payload, finds "filePath" and returns its string. Every rejection
 * goes through one wrapper, so each error carries the same prefix naming the key and command.
 * describe_json_kind supplies the wording for a value of the wrong type. path_from_page_text turns
 * such text into a path, refusing only an embedded U+0000.
 */
#include "main/command_args.h"

#include <fmt/format.h>

#include "shell/json_text.h"

namespace app {
namespace {

constexpr std::string_view kFilePathKey = "filePath";
constexpr std::string_view kNulInPath = "路径中含有空字符（U+0000），不指向任何文件";

}  // namespace

base::Result<std::filesystem::path> path_from_page_text(std::string_view text) {
  // A NUL anywhere fails, at the start, middle or end; every other text, including the empty one,
  // is accepted.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kNulInPath));
  }
  return std::filesystem::path(text);
}

std::string describe_json_kind(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
    case Type::number_unsigned:
      // Integers of either sign are shown through the JSON serializer, so -5 reads "integer `-5`".
      return fmt::format("integer `{}`", shell::to_json_text(value));
    case Type::number_float:
      return fmt::format("floating point `{}`", shell::to_json_text(value));
    case Type::string:
      return fmt::format("string {}", shell::to_json_text(value));
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    // A discarded value falls through to the generic name below.
    case Type::discarded:
      break;
  }
  return "unknown value";
}

base::Result<std::string> read_file_path(const shell::Invocation& invocation) {
  // Adds the fixed prefix to every reason; the reasons built below repeat the command name inside
  // it.
  auto reject = [&](std::string reason) {
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", kFilePathKey,
                                       invocation.command, reason));
  };
  // Only the JSON alternative of the payload is read; a payload that is not JSON, such as bytes,
  // is refused with its own reason.
  const auto* args = std::get_if<nlohmann::ordered_json>(&invocation.payload);
  if (args == nullptr) {
    return reject(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    invocation.command, kFilePathKey));
  }
  auto missing = [&] {
    return reject(
        fmt::format("command {} missing required key {}", invocation.command, kFilePathKey));
  };
  // Arguments that are not an object, null or an array for instance, are reported as a missing key
  // rather than as a type error.
  if (!args->is_object()) return missing();
  auto it = args->find(kFilePathKey);
  if (it == args->end()) return missing();
  if (!it->is_string()) {
    return reject(fmt::format("invalid type: {}, expected a string", describe_json_kind(*it)));
  }
  // Only a string reaches this point, and it is returned as it stands, blanks and empty text
  // included.
  return it->get<std::string>();
}

}  // namespace app
