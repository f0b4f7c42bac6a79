// The body of one split, run on a blocking-pool thread: input checks, the encoding decision
// on the file's head, the reader chain and split state, the split loop, and the commit of
// the parts by renaming (or the discard of a part that needed no split). The busy flag and
// the page's answer are splitter_file's work.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/result.h"
#include "main/progress_texts.h"
#include "transcode/encoding.h"

namespace app {

// Bytes at the start of the input on which the encoding is decided.
inline constexpr std::size_t kHeadBytes = 1'048'576;
// The part size limit and the margin (one sixteenth of it) within which a part is closed.
inline constexpr std::uint64_t kPartLimitBytes = 95'000'000;
inline constexpr std::uint64_t kPartMarginBytes = kPartLimitBytes / 16;

// The size limit of a part and the margin within which a part is closed; the page's splits
// use the defaults, tests choose smaller ones.
struct PartLimits {
  std::uint64_t max_bytes = kPartLimitBytes;
  std::uint64_t margin = kPartMarginBytes;
};

// What one successful job produced.
struct SplitOutcome {
  std::vector<std::string> outputs;  // final paths of the committed parts, in part order
  std::vector<std::string> stale;    // bare names of older outputs above the part count
  bool noop = false;                 // the input needed no split; nothing was committed

  friend bool operator==(const SplitOutcome&, const SplitOutcome&) = default;
};

// How the input is read.
struct EncodingDecision {
  // The encoding to transcode from; none when the input is read as UTF-8 as it stands.
  std::optional<transcode::Encoding> transcode_from;
  // The declaration names an encoding other than UTF-8 (computed on the UTF-8 roads only).
  bool declares_other = false;

  friend bool operator==(const EncodingDecision&, const EncodingDecision&) = default;
};

// The message for an input whose metadata cannot be read: "无法读取文件信息：{reason}".
[[nodiscard]] std::string metadata_error_message(std::string_view reason);

// The input's size when path (links followed) is a regular file; else "无法读取文件信息：{}"
// with the system's text, or "指定的路径不是普通文件".
[[nodiscard]] base::Result<std::uint64_t> check_input_file(const std::filesystem::path& path);

// Opens the input for reading and tells, on the opened file itself, that it is a regular
// file. The open never waits, so a FIFO put at the name after the check cannot hold the job
// out of the cancel's reach. The error is "无法打开文件：{}" with the system's text, or
// "指定的路径不是普通文件".
[[nodiscard]] base::Result<base::File> open_input_file(const std::filesystem::path& path);

// Decides the encoding from the head: a byte-order mark; else valid UTF-8 (an incomplete
// sequence at the very end allowed); else the label of the XML declaration. The error is
// the message for an input whose encoding cannot be decided.
[[nodiscard]] base::Result<EncodingDecision> detect_encoding(std::span<const char> head);

// Splits the file at input into parts of at most limits beside it and commits them, or
// answers noop. cancel is looked at between the head's reads, after the encoding decision
// and in the split loop; report receives the progress. The error is the user's message
// ("已取消分割" for a cancel); every temporary part created is removed on every failure road.
[[nodiscard]] base::Result<SplitOutcome> run_split_job(const std::filesystem::path& input,
                                                       std::shared_ptr<std::atomic<bool>> cancel,
                                                       const ProgressReport& report,
                                                       PartLimits limits = {});

}  // namespace app
