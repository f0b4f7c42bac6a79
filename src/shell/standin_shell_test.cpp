/*
 * Drives StandinApp with a handler that answers "echo" at once, answers "later" from a runtime
 * task after emitting one event, and refuses anything else. It then checks the answers, the
 * recorded events and the window-label rule.
 */
#include "shell/standin_shell.h"

#include <gtest/gtest.h>

#include "shell/json_text.h"

namespace shell {
namespace {

bool echo_handler(Invocation& invocation) {
  if (invocation.command == "echo") {
    invocation.responder.resolve(
        to_json_text(std::get<nlohmann::ordered_json>(invocation.payload)));
    return true;
  }
  if (invocation.command == "later") {
    App* app = invocation.webview.app;
    // The invocation moves into the task so its responder outlives the handler, and call() blocks
    // on the future until the task resolves it.
    app->runtime().spawn([inv = std::move(invocation)]() mutable {
      (void)inv.webview.app->emit("percentage", to_json_string("50%"));
      inv.responder.resolve(to_json_string(inv.webview.window.label));
    });
    return true;
  }
  return false;
}

TEST(StandinApp, RunsTheHandlerLikeTheShell) {
  std::vector<std::string> seen;
  StandinApp app([&](const EmittedEvent& e) { seen.push_back(e.event + " " + e.payload_json); });
  struct Case {
    std::string_view command, args;
    bool resolved;
    std::string_view want;
  };
  // Command names are case-sensitive: "Echo" is refused, and the rejection's JSON is the not-found
  // message.
  const Case cases[] = {
      {"echo", R"({"x":[1,"a"]})", true, R"({"x":[1,"a"]})"},
      {"later", "{}", true, R"("main")"},
      {"Echo", "{}", false, R"("Command Echo not found")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Answer a =
        app.call(echo_handler, std::string(c.command), nlohmann::ordered_json::parse(c.args));
    EXPECT_EQ(a.resolved, c.resolved);
    EXPECT_EQ(a.json, c.want);
  }
  // Only "later" emits, so exactly one event is recorded and the listener saw it as "event
  // payload".
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(seen, std::vector<std::string>{R"(percentage "50%")"});
}

TEST(WebviewWindow, EveryWebviewBearsTheWindowLabel) {
  // Every webview label must equal the window label; "side" and "other" break that rule.
  EXPECT_TRUE(is_webview_window({"main", {"main"}}));
  EXPECT_FALSE(is_webview_window({"main", {"main", "side"}}));
  EXPECT_FALSE(is_webview_window({"main", {"other"}}));
}

}  // namespace
}  // namespace shell
