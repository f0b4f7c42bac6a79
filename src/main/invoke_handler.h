// The command handler that the shell calls for every page call of the program's own: it
// picks the command by its exact name and runs it inline or as a task. Permission checks and
// the rejection of unknown names are the shell's.
#pragma once

#include "shell/invocation.h"

namespace app {

// Takes over a call of "cancel_split" or "check_outputs" (answered before it returns) or of
// "splitter_file" or "request_version" (moved into a detached task that answers later) and
// returns true; for any other name returns false without answering or moving anything.
[[nodiscard]] bool invoke_handler(shell::Invocation& invocation);

}  // namespace app
