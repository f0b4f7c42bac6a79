// The page's command splitter_file: takes the single split slot, checks the input, runs the
// split job on the blocking pool and answers with its outcome. The split itself is
// run_split_job's work (split_job.h).
#pragma once

#include <string>

#include "base/result.h"
#include "main/split_job.h"
#include "shell/answer.h"
#include "shell/invocation.h"

namespace app {

// Runs one split for "filePath" on a task thread. Rejects while another split runs, without
// touching either flag; otherwise clears cancel, and releases running before it answers on
// every road.
void splitter_file(shell::Invocation invocation);

// The compact answer {"status":"noop"|"completed","outputs":[…],"stale":[…]}.
[[nodiscard]] std::string split_outcome_json(const SplitOutcome& outcome);

// The answer for how the job ended: its outcome resolves; its message rejects unchanged; an
// abnormal end (the outer error) rejects with "分割线程异常退出：{}".
[[nodiscard]] shell::Answer split_job_answer(base::Result<base::Result<SplitOutcome>> ended);

}  // namespace app
