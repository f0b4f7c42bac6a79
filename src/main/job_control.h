// The state that the page's commands and a running split share: the busy and cancel flags,
// kept once per application in the shell's managed state, and the command cancel_split.
// Starting and ending a split is splitter_file's work, not this unit's.
#pragma once

#include <atomic>
#include <memory>

#include "shell/app.h"
#include "shell/responder.h"

namespace app {

// Created once at start-up with both flags false and kept for the life of the application.
// Each flag has its own shared allocation, so a holder can keep one flag alive by itself.
// Every operation on the flags is sequentially consistent.
struct JobControl {
  // True exactly while one splitter_file call holds the single split slot.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  // Asks the running split to stop before its next XML event; cleared when a split starts.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// The application's JobControl from its managed state; the store is locked only for the
// lookup. Start-up manages one before any call arrives; its absence aborts the program.
[[nodiscard]] JobControl& job_control_state(shell::App& app);

// Sets the cancel flag (whatever it was, whether or not a split runs) and answers null.
void cancel_split(shell::App& app, shell::Responder& responder);

}  // namespace app
