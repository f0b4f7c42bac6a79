#include "main/invoke_handler.h"

#include <array>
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

void run_cancel_split(shell::Invocation& invocation) {
  cancel_split(*invocation.webview.app, invocation.responder);
}

struct Command {
  std::string_view name;
  void (*run)(shell::Invocation&);
};

// The page's commands: the two on the main thread answer before they return, the two that
// wait on the blocking pool answer from their task.
constexpr std::array kCommands{
    Command{"splitter_file", spawn_command<splitter_file>},
    Command{"check_outputs", check_outputs},
    Command{"cancel_split", run_cancel_split},
    Command{"request_version", spawn_command<request_version>},
};

}  // namespace

bool invoke_handler(shell::Invocation& invocation) {
  assert(invocation.webview.app != nullptr);
  for (const Command& command : kCommands) {
    if (command.name == invocation.command) {
      command.run(invocation);
      return true;
    }
  }
  return false;
}

}  // namespace app
