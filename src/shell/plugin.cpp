/*
 * Reads typed arguments out of a plugin call's JSON object and builds the error texts for bad
 * ones. find_arg looks a key up; arg_error and missing format a failure with the key and the
 * command's short name. string_arg, optional_string_arg and id_arg return base::Result, holding
 * either the value or that text, which callers pass on to the responder as the rejection.
 */
#include "shell/plugin.h"

#include <fmt/format.h>

namespace shell {
namespace {

// The command's own name, without "plugin:<plugin>|".
std::string_view short_name(const PluginCall& call) {
  // Without a '|', find returns npos and npos + 1 wraps to 0, so the whole command is kept;
  // "plugin:opener|open_url" gives "open_url".
  return call.command.substr(call.command.find('|') + 1);
}

std::string arg_error(const PluginCall& call, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, short_name(call), reason);
}

// The argument's value, or nothing when the key is absent; the arguments must be an object.
const nlohmann::ordered_json* find_arg(const PluginCall& call, std::string_view key) {
  // Arguments that are not an object (array, string, null) read as if every key were absent.
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

// The short name appears twice, e.g. "invalid args `url` for command `open_url`: command open_url
// missing required key url".
std::string missing(const PluginCall& call, std::string_view key) {
  return arg_error(call, key,
                   fmt::format("command {} missing required key {}", short_name(call), key));
}

}  // namespace

std::string command_not_implemented(std::string_view command) {
  return fmt::format("Command {} not implemented", command);
}

base::Result<std::string> string_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find_arg(call, key);
  if (value == nullptr) return std::unexpected(missing(call, key));
  if (!value->is_string()) return std::unexpected(arg_error(call, key, "expected a string"));
  return value->get<std::string>();
}

base::Result<std::optional<std::string>> optional_string_arg(const PluginCall& call,
                                                             std::string_view key) {
  const auto* value = find_arg(call, key);
  // An absent key and an explicit null both give an empty optional; only a value of another
  // non-string type is an error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(arg_error(call, key, "expected a string"));
  return std::optional<std::string>(value->get<std::string>());
}

base::Result<std::uint64_t> id_arg(const PluginCall& call, std::string_view key) {
  const auto* value = find_arg(call, key);
  if (value == nullptr) return std::unexpected(missing(call, key));
  // Negative and floating values fail here even when whole: -1 or 3.0 are rejected, while 3 is
  // accepted.
  if (!value->is_number_unsigned()) {
    return std::unexpected(arg_error(call, key, "expected an unsigned integer"));
  }
  return value->get<std::uint64_t>();
}

}  // namespace shell
