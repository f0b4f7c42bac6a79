/*
 * Parses one posted call text into a command, a payload and a pair of callback ids, and formats
 * the scripts and event objects sent back to the page. Parsing checks in order that the text is a
 * JSON object, that both ids are valid, and that "cmd" is a string. Failures before the ids are
 * read carry no ids. Later failures carry them, so the call can still be rejected.
 */
#include "shell/bridge_message.h"

#include <fmt/format.h>

#include "shell/json_text.h"

namespace shell {
namespace {

// Page callback ids are positive integers that JavaScript numbers hold exactly.
constexpr std::uint64_t kMaxCallbackId = (std::uint64_t{1} << 53) - 1;

std::optional<std::uint64_t> read_id(const nlohmann::ordered_json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto id = it->get<std::uint64_t>();
  // Zero and anything above 2^53 - 1 are refused, since 9007199254740992 and beyond no longer fit
  // exactly in a JavaScript number.
  if (id == 0 || id > kMaxCallbackId) return std::nullopt;
  return id;
}

std::optional<std::vector<std::uint8_t>> read_bytes(const nlohmann::ordered_json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& b : value) {
    // Each element must be an unsigned integer no greater than 255. [1, 256], [-1] or [1.5]
    // rejects the whole array.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace

std::expected<CallMessage, MalformedCall> parse_call_message(std::string_view text) {
  const auto message = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected(MalformedCall{std::nullopt, "the call is not a JSON object"});
  }
  const auto callback = read_id(message, "callback");
  const auto error = read_id(message, "error");
  if (!callback || !error) {
    return std::unexpected(MalformedCall{std::nullopt, "the call names no callbacks"});
  }
  const CallIds ids{*callback, *error};
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected(MalformedCall{ids, "invalid call: \"cmd\" is not a string"});
  }
  CallMessage call{cmd->get<std::string>(), nlohmann::ordered_json::object(), ids};
  // "bytes" wins when both "bytes" and "args" appear. With neither, the payload stays an empty
  // object.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    auto read = read_bytes(*bytes);
    if (!read) return std::unexpected(MalformedCall{ids, "invalid call: \"bytes\" is not bytes"});
    call.payload = std::move(*read);
  } else if (const auto args = message.find("args"); args != message.end()) {
    call.payload = *args;
  }
  return call;
}

std::string deliver_script(std::uint64_t id, std::string_view json_text) {
  return fmt::format("window.__QUARROW_INTERNALS__.__deliver({}, {});", id, json_text);
}

std::string event_json(std::string_view event, std::uint64_t listener_id,
                       std::string_view payload_json) {
  // The event name is escaped as a JSON string while the payload text goes in unchanged, as in
  // {"event":"tick","id":3,"payload":{}}.
  return fmt::format(R"({{"event":{},"id":{},"payload":{}}})", to_json_string(event), listener_id,
                     payload_json);
}

}  // namespace shell
