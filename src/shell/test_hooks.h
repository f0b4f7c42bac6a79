// The switches that only the test build honours: driving the window through WebDriver,
// answering the file dialog without showing it and an instance name of each test's own. A
// release build answers "off" to each.
#pragma once

#include <optional>
#include <string>

namespace shell {

// The command-line switch that lets a WebDriver session drive the program's own webview.
inline constexpr const char* kAutomationSwitch = "--automation";

// True when this is the test build and the program was started with kAutomationSwitch.
[[nodiscard]] bool automation_requested();

// What the file dialog does in place of asking the user.
struct DialogOverride {
  enum class Kind {
    kShowDialog,  // no stand-in: the dialog is shown
    kCancel,      // answer as a cancelled dialog
    kChoose,      // answer as if `path` had been chosen
  };
  Kind kind = Kind::kShowDialog;
  std::string path;  // kChoose only
};

// In the test build, the stand-in answer of the file dialog when QUARROW_TEST_DIALOG_PATH is
// set: its value chosen, or a cancelled dialog when it is empty. Unset, or a release build:
// kShowDialog.
[[nodiscard]] DialogOverride dialog_answer_override();

// In the test build, the single-instance name from QUARROW_TEST_INSTANCE when it is set and
// not empty, so that a test's starts meet each other and never the user's own window.
// Otherwise nothing: the application identifier names the instance.
[[nodiscard]] std::optional<std::string> instance_name_override();

}  // namespace shell
