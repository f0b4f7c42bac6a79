// The split loop: reads the input event by event, enforces the document-structure rules,
// keeps the prolog and the leading basic-information sections, and closes a part at the
// first record boundary where it has come within `margin` bytes of `max_bytes`.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "splitter/progress.h"
#include "splitter/split_state.h"
#include "splitter/xml_reader.h"

namespace splitter {

// What the job lends the loop for one run; every reference must outlive the run.
struct SplitContext {
  const std::atomic<bool>& cancel;  // set by another thread to stop the run
  // Receives a Progress before the first read and before every later read at which the
  // count has moved since the last report.
  ProgressCallback progress;
  const std::atomic<std::uint64_t>& bytes_read;  // raw input bytes read so far
  std::uint64_t total_bytes;                     // size of the input
  // False reads every token as an event of its own, without skimming runs of them: the same
  // parts, messages and reports, slower; the tests compare the two.
  bool skim = true;
};

// Runs the split over every event of `reader`, reading into `buf` (emptied before every
// read). Success means the input ended after a complete root element; the last part is then
// still open for the caller to close with close_output. The error is the user's message;
// nothing is undone, and the parts created are in `state.created_parts`.
[[nodiscard]] base::Status run_split_loop(const SplitContext& context, SplitState& state,
                                          XmlReader& reader, std::vector<char>& buf);

}  // namespace splitter
