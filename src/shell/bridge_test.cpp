// The page bridge in a real webview (run under Xvfb): a test page calls through
// window.__QUARROW_INTERNALS__ and reports every answer; the test compares the report.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "shell/access.h"
#include "shell/builder.h"
#include "shell/json_text.h"

namespace shell {

// The test page (bridge_test_page/), embedded at build time.
const AssetTable& bridge_test_assets();

namespace {

// Written by the "report" command on the main thread and read after gtk_main returns; empty means
// the page never reported.
std::string g_report;

// The program's side for the test page: "echo" answers its arguments, "emit_from_worker"
// sends three events from a worker thread before it answers, "report" ends the test.
bool test_handler(Invocation& invocation) {
  if (invocation.command == "echo") {
    // A JSON payload is answered as its own text; a byte payload is wrapped as {"bytes":[...]} so
    // the page gets JSON back, as in the expected line {"bytes":[1,255]}.
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&invocation.payload)) {
      invocation.responder.resolve(to_json_text(*json));
    } else {
      nlohmann::ordered_json bytes;
      bytes["bytes"] = std::get<std::vector<std::uint8_t>>(invocation.payload);
      invocation.responder.resolve(to_json_text(bytes));
    }
    return true;
  }
  if (invocation.command == "emit_from_worker") {
    App& app = *invocation.webview.app;
    // The responder moves into the worker task and app is captured by reference. All three "tick"
    // events are emitted before the answer, so the page must see them first ("events before the
    // answer"). The status returned by emit is discarded.
    app.runtime().spawn([&app, responder = std::move(invocation.responder)]() mutable {
      for (const char* payload : {"1", "\"two\"", "{\"n\":3}"}) (void)app.emit("tick", payload);
      responder.resolve("null");
    });
    return true;
  }
  if (invocation.command == "report") {
    // The report payload must be JSON; std::get throws on a byte payload.
    g_report = to_json_text(std::get<nlohmann::ordered_json>(invocation.payload));
    invocation.responder.resolve("null");
    // Ends the test's gtk_main, so the report is compared once this call returns.
    gtk_main_quit();
    return true;
  }
  // Unhandled commands give false, which the shell turns into "Command ... not found", as the
  // expected lines for "nope" and "Echo" show.
  return false;
}

// One result per line: [name, outcome, value].
std::string lines(const std::string& report) {
  std::string out;
  for (const auto& row : nlohmann::ordered_json::parse(report)) out += to_json_text(row) + "\n";
  return out;
}

// A desktop whose default application for https addresses records the address in a file,
// set up in a temporary folder before GIO first looks for applications.
class FakeBrowser {
 public:
  // g_dir_make_tmp fills in the XXXXXX. The folder gets the fake browser script, a desktop entry
  // claiming https and a mimeapps.list making it the default. The XDG variables point GIO there,
  // so this must run before GIO first looks for applications.
  FakeBrowser() : root_(g_dir_make_tmp("quarrow-bridge-XXXXXX", nullptr)) {
    const std::string root = root_;
    recorded_ = root + "/opened.txt";
    const std::string browser = root + "/fake-browser";
    // The script writes its first argument, the address, to opened.txt with no newline.
    write(browser, "#!/bin/sh\nprintf '%s' \"$1\" > " + recorded_ + "\n");
    g_chmod(browser.c_str(), 0755);
    g_mkdir_with_parents((root + "/data/applications").c_str(), 0700);
    g_mkdir_with_parents((root + "/config").c_str(), 0700);
    write(root + "/data/applications/fake-browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + browser +
              " %u\nMimeType=x-scheme-handler/https;\n");
    write(root + "/config/mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n");
    g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), TRUE);
  }
  // root_ is owned and freed by the destructor, so copies would free it twice.
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;
  ~FakeBrowser() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
    g_free(root_);
  }

  // The address the fake browser was started with, waiting up to 10 s for it.
  [[nodiscard]] std::string opened() const {
    // 200 tries of 50 ms each make the 10 s wait; the first readable file ends it.
    for (int i = 0; i < 200; ++i) {
      gchar* text = nullptr;
      if (g_file_get_contents(recorded_.c_str(), &text, nullptr, nullptr)) {
        std::string url = text;
        g_free(text);
        return url;
      }
      g_usleep(50'000);
    }
    return "(nothing opened)";
  }

 private:
  static void write(const std::string& path, const std::string& text) {
    // On failure ASSERT_TRUE returns only from write; the test is still marked failed.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr)) << path;
  }

  gchar* root_;
  std::string recorded_;
};

TEST(BridgeTest, EveryCallGetsItsOneAnswer) {
  // Created first, so the XDG variables are set before the builder or GTK start.
  const FakeBrowser browser;
  // static so the windows span outlives the shell, as Context requires.
  static constexpr WindowConfig kWindows[] = {
      {.label = "main", .url = "index.html", .title = "bridge test"}};
  Context context;
  context.identifier = "quarrow-bridge-test";
  context.windows = kWindows;
  context.access = &resolved_access();
  context.assets = &bridge_test_assets();

  Builder builder = Builder::with_defaults();
  // with_defaults brings "event" and "window"; dialog and opener are added, and test_handler takes
  // every call that is not a plugin command.
  builder.plugin(dialog_plugin()).plugin(opener_plugin()).invoke_handler(test_handler);
  auto shell = std::move(builder).build(std::move(context));
  ASSERT_TRUE(shell) << shell.error();

  // A 60 s guard quits the loop if the page never reports.
  const guint timeout = g_timeout_add_seconds(
      60,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  g_source_remove(timeout);
  ASSERT_FALSE(g_report.empty()) << "no report from the page within 60 s";

  EXPECT_EQ(lines(g_report), R"(["program command","resolved",{"a":1}]
["bytes payload","resolved",{"bytes":[1,255]}]
["unknown command","rejected","Command nope not found"]
["letter case differs","rejected","Command Echo not found"]
["plugin command outside the table","rejected","Command plugin:window|set_title not allowed by ACL"]
["allowed but not implemented","rejected","Command plugin:dialog|message not implemented"]
["url outside the scope","rejected","Not allowed to open url file:///etc/passwd"]
["url with an application","rejected","Not allowed to open url https://x.example/ with firefox"]
["url missing","rejected","invalid args `url` for command `open_url`: command open_url missing required key url"]
["url opened","resolved",null]
["url without an application","rejected",true]
["close an unknown window","rejected","window other not found"]
["events from a worker","resolved",null]
["events before the answer","seen",[{"event":"tick","id":1,"payload":1},{"event":"tick","id":1,"payload":"two"},{"event":"tick","id":1,"payload":{"n":3}}]]
["events after unlisten","resolved",null]
["events after unlisten","seen",3]
["script","fetched",[200,"text/javascript","// Drives the p"]]
["page","fetched",[200,"text/html","<!doctype html>"]]
["missing file","fetched",[200,"text/html","<!doctype html>"]]
["other host","fetched",["failed"]]
["navigation","stayed","quarrow://localhost/index.html"]
)");
  // Only the allowed https address reached the fake browser.
  EXPECT_EQ(browser.opened(), "https://example.invalid/get?v=1");
}

}  // namespace
}  // namespace shell
