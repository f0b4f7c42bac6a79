// The texts of the page bridge: reading one call that the injected script posts, and writing
// the scripts that deliver an answer or an event back to the page's callbacks. No WebKit here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace shell {

// The page's two once-callbacks of one call: resolve and reject.
struct CallIds {
  std::uint64_t callback = 0;
  std::uint64_t error = 0;
};

// One call as the injected script posts it:
// {"cmd":name,"args":value,"callback":id,"error":id}, or "bytes":[0..255,...] instead of
// "args" for a raw bytes payload. Missing "args" means an empty object.
struct CallMessage {
  std::string command;
  Payload payload;
  CallIds ids;
};

// A call that cannot run: why, and its callbacks when they could be read (then the call can
// still be rejected with reason; without them it cannot be answered at all).
struct MalformedCall {
  std::optional<CallIds> ids;
  std::string reason;
};

[[nodiscard]] std::expected<CallMessage, MalformedCall> parse_call_message(std::string_view text);

// The script that hands json_text (a compact JSON text, inserted unchanged) to the page's
// callback `id`.
[[nodiscard]] std::string deliver_script(std::uint64_t id, std::string_view json_text);

// The object one event listener receives: {"event":name,"id":listener,"payload":payload}.
[[nodiscard]] std::string event_json(std::string_view event, std::uint64_t listener_id,
                                     std::string_view payload_json);

}  // namespace shell
