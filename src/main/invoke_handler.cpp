#include "main/invoke_handler.h"

#include <cassert>
#include <string_view>
#include <utility>

#include "main/existing_outputs.h"
#include "main/job_control.h"
#include "main/splitter_file.h"
#include "main/update_check.h"

namespace app {
namespace {

// Moves the whole call into a task on the runtime; nobody keeps the task's handle.
template <void (*Command)(shell::Invocation)>
void spawn_command(shell::Invocation& invocation) {
  shell::App& app = *invocation.webview.app;
  app.runtime().spawn([call = std::move(invocation)]() mutable { Command(std::move(call)); });
}

}  // namespace

bool invoke_handler(shell::Invocation& invocation) {
  assert(invocation.webview.app != nullptr);
  const std::string_view name = invocation.command;
  // Exact names only: by length first, then byte for byte.
  switch (name.size()) {
    case 12:
      if (name == "cancel_split") {
        cancel_split(*invocation.webview.app, invocation.responder);
        return true;
      }
      break;
    case 13:
      if (name == "splitter_file") {
        spawn_command<splitter_file>(invocation);
        return true;
      }
      if (name == "check_outputs") {
        check_outputs(invocation);
        return true;
      }
      break;
    case 15:
      if (name == "request_version") {
        spawn_command<request_version>(invocation);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace app
