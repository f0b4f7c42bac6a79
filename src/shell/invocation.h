// One page-to-host call as the shell hands it to the program's command handler. Only the
// data and the handler's signature; permission checks happen before, in the shell.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/app.h"
#include "shell/responder.h"

namespace shell {

// What the page sent with the call: JSON arguments or a raw bytes payload.
using Payload = std::variant<nlohmann::ordered_json, std::vector<std::uint8_t>>;

struct Invocation {
  std::string command;  // the name as the page sent it
  Payload payload;
  WebviewRef webview;  // the calling webview
  Responder responder;
};

// The program's command handler: true when it took over the call (it may have moved the
// invocation out and answers now or later); false when it knows no such command, in which
// case it answered nothing and the shell rejects with command_not_found().
using CommandHandler = bool (*)(Invocation& invocation);

// The rejection text for a call that the handler did not take.
[[nodiscard]] std::string command_not_found(std::string_view command);

}  // namespace shell
