#include "main/job_control.h"

#include <cstdio>
#include <cstdlib>

namespace app {

JobControl& job_control_state(shell::App& app) {
  JobControl* control = app.state().try_get<JobControl>();
  if (control == nullptr) {
    // Start-up manages JobControl before the first call; without it no command can work.
    std::fputs("JobControl is not managed by the application\n", stderr);
    std::abort();
  }
  return *control;
}

void cancel_split(shell::App& app, shell::Responder& responder) {
  job_control_state(app).cancel->exchange(true, std::memory_order_seq_cst);
  responder.resolve("null");
}

}  // namespace app
