/*
 * Tests how page call texts are read and how delivery scripts and event objects are written. Each
 * call text goes through parse_call_message, and render turns the outcome into one line, so every
 * case compares with a single expected string. A rejection that still has ids shows the error
 * callback it would answer, while a drop has no ids and so no page callback to answer.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include "shell/json_text.h"

namespace shell {
namespace {

// One line per outcome, so a case reads as its expected text.
std::string render(std::string_view text) {
  const auto call = parse_call_message(text);
  if (!call) {
    const auto& bad = call.error();
    // A failed call that still named its ids can be answered on the page's error callback, so that
    // id is shown; without ids nothing can be answered and the call is dropped.
    return bad.ids ? "reject " + std::to_string(bad.ids->error) + ": " + bad.reason
                   : "drop: " + bad.reason;
  }
  std::string payload;
  // The payload is either parsed JSON arguments or raw bytes; anything that is not JSON is read
  // here as the byte vector.
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&call->payload)) {
    payload = to_json_text(*json);
  } else {
    payload = "bytes";
    for (auto b : std::get<std::vector<std::uint8_t>>(call->payload)) {
      payload += " " + std::to_string(b);
    }
  }
  return call->command + " " + payload + " " + std::to_string(call->ids.callback) + "/" +
         std::to_string(call->ids.error);
}

TEST(BridgeMessageTest, ReadsCalls) {
  struct Case {
    std::string_view text, want;
  };
  // Traced cases: a missing "args" reads as {} but an explicit null stays null; 256 does not fit a
  // byte; a callback of 0, -1, 1.5 or 9007199254740992 (2^53), or a missing "error", names no
  // callbacks; an array or truncated text is not an object.
  const Case cases[] = {
      {R"({"cmd":"check_outputs","args":{"filePath":"/a.xml"},"callback":1,"error":2})",
       R"(check_outputs {"filePath":"/a.xml"} 1/2)"},
      {R"({"cmd":"cancel_split","callback":3,"error":4})", "cancel_split {} 3/4"},
      {R"({"cmd":"x","args":null,"callback":3,"error":4})", "x null 3/4"},
      {R"({"cmd":"x","bytes":[0,255],"callback":5,"error":6})", "x bytes 0 255 5/6"},
      {R"({"cmd":"x","bytes":[256],"callback":5,"error":6})",
       R"(reject 6: invalid call: "bytes" is not bytes)"},
      {R"({"cmd":7,"callback":5,"error":6})", R"(reject 6: invalid call: "cmd" is not a string)"},
      {R"({"args":{},"callback":5,"error":6})", R"(reject 6: invalid call: "cmd" is not a string)"},
      {R"({"cmd":"x","callback":0,"error":6})", "drop: the call names no callbacks"},
      {R"({"cmd":"x","callback":-1,"error":6})", "drop: the call names no callbacks"},
      {R"({"cmd":"x","callback":1.5,"error":6})", "drop: the call names no callbacks"},
      {R"({"cmd":"x","callback":9007199254740992,"error":6})", "drop: the call names no callbacks"},
      {R"({"cmd":"x","callback":1})", "drop: the call names no callbacks"},
      {R"(["cmd"])", "drop: the call is not a JSON object"},
      {R"({"cmd":)", "drop: the call is not a JSON object"},
  };
  for (const Case& c : cases) {
    // Puts the input text on any failing expectation, so a failure names its case.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(render(c.text), c.want);
  }
}

TEST(BridgeMessageTest, WritesDeliveries) {
  EXPECT_EQ(deliver_script(7, R"({"status":"noop"})"),
            R"(window.__QUARROW_INTERNALS__.__deliver(7, {"status":"noop"});)");
  // The event name is escaped as a JSON string (the quote in "a\"b"), while the payload text goes
  // in verbatim.
  EXPECT_EQ(event_json("percentage", 3, R"("12%")"),
            R"({"event":"percentage","id":3,"payload":"12%"})");
  EXPECT_EQ(event_json("a\"b", 1, "null"), R"({"event":"a\"b","id":1,"payload":null})");
}

}  // namespace
}  // namespace shell
