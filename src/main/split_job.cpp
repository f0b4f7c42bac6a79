#include "main/split_job.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/background_release.h"
#include "base/file.h"
#include "base/read_ahead.h"
#include "base/utf8.h"
#include "main/existing_outputs.h"
#include "splitter/split_loop.h"
#include "splitter/split_state.h"
#include "splitter/xml_reader.h"
#include "transcode/declaration_sniff.h"
#include "transcode/transcode_reader.h"

namespace app {
namespace {

constexpr std::string_view kNotARegularFile = "指定的路径不是普通文件";
constexpr std::string_view kUndecidableEncoding =
    "文件内容不是有效的 UTF-8，且无法从 XML 声明确定源编码；为避免数据损坏已中止";

// The head is read in pieces of this size, so that a cancel is seen between them.
constexpr std::size_t kHeadPieceBytes = 65'536;

// At most kHeadBytes from the start of the file, through a handle of its own; a cancel seen
// before a piece ends the read with the split loop's cancel message.
base::Result<std::vector<char>> read_head(const std::filesystem::path& path,
                                          const std::atomic<bool>& cancel) {
  auto file = open_input_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  std::vector<char> head(kHeadBytes);
  std::size_t filled = 0;
  while (filled < head.size()) {
    if (cancel.load()) return std::unexpected(std::string(splitter::kCancelled));
    const std::size_t piece = std::min(kHeadPieceBytes, head.size() - filled);
    auto n = base::read_full(*file, std::span(head).subspan(filled, piece));
    if (!n) return std::unexpected(std::move(n.error().message));
    filled += *n;
    if (*n < piece) break;
  }
  head.resize(filled);
  return head;
}

std::string path_text(const std::filesystem::path& path) {
  return base::to_utf8_lossy(path.native());
}

// The output folder: the input's parent, "." when it has none. A bare file name has the
// empty parent, which puts the parts in the current folder.
std::filesystem::path output_folder(const std::filesystem::path& input) {
  return path_parent(input).value_or(std::filesystem::path("."));
}

// The stem of the input's name; empty without a name or when the stem is not valid UTF-8.
std::string input_stem(const std::filesystem::path& input) {
  auto name = path_file_name(input);
  if (!name) return {};
  std::string stem = file_stem(*name);
  if (base::check_utf8(stem) != base::Utf8Status::kValid) return {};
  return stem;
}

// Removes every temporary of a cancelled split. The names go at once; what still holds the
// removed data is released on a thread of its own: the parts' descriptors, and the reader,
// whose name stack may hold an unnamed temporary file of outer names. Closing the last
// descriptor of a removed file makes the system free its data, which takes some
// milliseconds a part (more while it is still being written out) and as long for a large
// file of names, and the cancel is answered without waiting for that. The reader's stop
// pointer points at `cancel`, which goes along; its read-ahead thread is joined by its own
// destructor, on that thread.
void discard_cancelled_parts(splitter::SplitState& state,
                             std::unique_ptr<splitter::XmlReader> reader,
                             std::shared_ptr<std::atomic<bool>> cancel) {
  splitter::remove_files(state.created_parts);
  struct Held {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::unique_ptr<splitter::XmlReader> reader;
    std::unique_ptr<splitter::XmlWriter> writer;
    std::vector<splitter::TemporaryPart> parts;
  };
  base::release_in_background(std::make_shared<Held>(std::move(cancel), std::move(reader),
                                                     std::move(state.writer),
                                                     std::move(state.created_parts)));
  state.created_parts.clear();
}

// An older output held open across its replacement, and its identity.
struct HeldFile {
  base::File file;
  base::FileId id;
};

// The file that a rename to `path` would replace, held open so that the replacement does not
// drop its last link: a regular file standing at path itself (a link there is replaced, not
// followed), opened read-only without waiting and never written. None when anything else
// stands there, when nothing does, or when it cannot be held; the rename goes ahead anyway.
std::optional<HeldFile> hold_replaced_file(const std::filesystem::path& path) {
  auto info = base::entry_info(path);
  if (!info || !*info || !(*info)->regular_file) return std::nullopt;
  auto file = base::File::open_entry_for_read(path);
  if (!file || !*file) return std::nullopt;
  // What was opened may have been put at the name after the look: only that same file, the
  // regular file seen, counts.
  auto id = (*file)->id();
  if (!id || *id != (*info)->id) return std::nullopt;
  return HeldFile{std::move(**file), *id};
}

// Puts the temporary at final_path in place of the held older file `older` by exchanging the
// two names and removing the older file's new one (the temporary's); true when the temporary
// now stands at final_path. ext4 starts writing out the data of a file renamed over another
// inside that rename (measured: 20 to 50 ms for a part of 95 MB, up to 0.5 s on a busy disk),
// and not in an exchange, which leaves the part's writeback to the system as a rename to a
// new name does: after a system crash right after the commit, a part may come back
// incomplete, as one committed to a new name already may. When something else had come to
// the final name since the look, it is exchanged back, for the rename to decide. A failure to
// remove the older file's name leaves it as a stale temporary, which the next split of the
// stem removes.
bool replace_by_exchange(const std::filesystem::path& temporary,
                         const std::filesystem::path& final_path, const base::FileId& older) {
  if (!base::exchange_entries(temporary, final_path)) return false;
  auto info = base::entry_info(temporary);
  if (info && *info && (*info)->id == older) {
    (void)base::remove_entry(temporary);
    return true;
  }
  return !base::exchange_entries(temporary, final_path);
}

// Moves the finished temporaries to their final names in part order, replacing files of
// those names as a rename does. The error names the part that failed and the parts
// committed before it. A replacement that dropped the last link of an older output would
// make the system free that output's data inside it (tens of milliseconds for 95 MB): the
// older outputs are held open across their replacement and closed on a thread of their own
// afterwards, whatever the outcome.
base::Result<std::vector<std::string>> commit_parts(const splitter::SplitState& state) {
  auto replaced = std::make_shared<std::vector<base::File>>();
  std::vector<std::string> committed;
  std::optional<std::string> failure;
  std::uint32_t n = 0;
  for (const std::filesystem::path& temporary : state.finished_parts) {
    const std::string final_name = splitter::final_part_name(state.stem, ++n);
    const std::filesystem::path final_path = state.out_dir / final_name;
    std::optional<HeldFile> older = hold_replaced_file(final_path);
    std::error_code ec;
    if (!older || !replace_by_exchange(temporary, final_path, older->id)) {
      std::filesystem::rename(temporary, final_path, ec);
    }
    if (older) replaced->push_back(std::move(older->file));
    if (ec) {
      failure = fmt::format("提交输出文件 {} 失败：{}", final_name, ec.message());
      if (!committed.empty()) {
        *failure +=
            fmt::format("；此前已提交 {} 个：{}", committed.size(), fmt::join(committed, "、"));
      }
      break;
    }
    committed.push_back(path_text(final_path));
  }
  if (!replaced->empty()) base::release_in_background(std::move(replaced));
  if (failure) return std::unexpected(std::move(*failure));
  return committed;
}

}  // namespace

std::string metadata_error_message(std::string_view reason) {
  return fmt::format("无法读取文件信息：{}", reason);
}

base::Result<std::uint64_t> check_input_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(metadata_error_message(base::io_error_from_errno(errno).message));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(kNotARegularFile));
  return static_cast<std::uint64_t>(info.st_size);
}

base::Result<base::File> open_input_file(const std::filesystem::path& path) {
  auto file = base::File::open_for_read(path);
  if (!file) return std::unexpected(fmt::format("无法打开文件：{}", file.error()));
  if (!file->is_regular_file()) return std::unexpected(std::string(kNotARegularFile));
  return file;
}

base::Result<EncodingDecision> detect_encoding(std::span<const char> head) {
  auto starts_with = [&](std::string_view mark) {
    return head.size() >= mark.size() && std::string_view(head.data(), mark.size()) == mark;
  };
  const std::string_view bytes(head.data(), head.size());
  if (starts_with("\xEF\xBB\xBF")) {
    return EncodingDecision{std::nullopt, transcode::declares_non_utf8(bytes)};
  }
  if (starts_with("\xFF\xFE")) return EncodingDecision{transcode::Encoding::kUtf16Le, false};
  if (starts_with("\xFE\xFF")) return EncodingDecision{transcode::Encoding::kUtf16Be, false};
  // A sequence cut at the end of the head (by the size limit or the file's end) does not
  // make the head invalid; the reader checks the whole input as it goes.
  if (base::check_utf8(bytes) != base::Utf8Status::kInvalid) {
    return EncodingDecision{std::nullopt, transcode::declares_non_utf8(bytes)};
  }
  auto label = transcode::sniff_declared_encoding(bytes);
  if (!label) return std::unexpected(std::string(kUndecidableEncoding));
  auto encoding = transcode::lookup_label(*label);
  if (!encoding || *encoding == transcode::Encoding::kUtf8) {
    return std::unexpected(std::string(kUndecidableEncoding));
  }
  return EncodingDecision{*encoding, false};
}

base::Result<SplitOutcome> run_split_job(const std::filesystem::path& input,
                                         std::shared_ptr<std::atomic<bool>> cancel,
                                         const ProgressReport& report, PartLimits limits) {
  auto total_bytes = check_input_file(input);
  if (!total_bytes) return std::unexpected(std::move(total_bytes.error()));

  splitter::SplitState state;
  state.out_dir = output_folder(input);
  state.stem = input_stem(input);

  EncodingDecision decision;
  {
    auto head = read_head(input, *cancel);
    if (!head) return std::unexpected(std::move(head.error()));
    auto decided = detect_encoding(*head);
    if (!decided) return std::unexpected(std::move(decided.error()));
    decision = *decided;
  }
  if (cancel->load()) return std::unexpected(std::string(splitter::kCancelled));

  auto file = open_input_file(input);
  if (!file) return std::unexpected(std::move(file.error()));
  auto bytes_read = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The input is read and decoded on a thread of its own, ahead of the split; the split's
  // count moves as it takes what was read, as if it read the file itself.
  auto read_ahead = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto boxed_file = std::make_unique<base::File>(std::move(*file));
  std::unique_ptr<base::ByteReader> decoded;
  if (decision.transcode_from) {
    auto transcoding = transcode::TranscodeReader::with_encoding(read_ahead, std::move(boxed_file),
                                                                 *decision.transcode_from);
    if (!transcoding) return std::unexpected(std::move(transcoding.error()));
    decoded = std::move(*transcoding);
  } else {
    decoded = transcode::TranscodeReader::new_utf8(read_ahead, std::move(boxed_file));
  }
  // On the heap, so that a cancel can hand it over with the parts (discard_cancelled_parts).
  auto reader = std::make_unique<splitter::XmlReader>(
      base::ReadAhead::start(std::move(decoded), read_ahead, bytes_read,
                             transcode::TranscodeReader::kOutBufSize),
      splitter::XmlReader::kBufferSize);

  auto progress = [&report](const splitter::ProgressEvent& event) {
    report_progress(report, event);
  };
  state.progress = progress;
  state.max_bytes = limits.max_bytes;
  state.margin = limits.margin;
  const splitter::SplitContext context{*cancel, progress, *bytes_read, *total_bytes};
  std::vector<char> buf;

  if (auto ran = splitter::run_split_loop(context, state, *reader, buf); !ran) {
    if (cancel->load(std::memory_order_relaxed)) {
      discard_cancelled_parts(state, std::move(reader), std::move(cancel));
    } else {
      splitter::remove_files(state.created_parts);
    }
    return std::unexpected(std::move(ran.error()));
  }
  if (auto closed = splitter::close_output(state); !closed) {
    splitter::remove_files(state.created_parts);
    return std::unexpected(std::move(closed.error()));
  }
  // A file larger than a part may be is never left as it is, even when it makes one part
  // (the reader drops white space inside end tags, for one).
  if (state.part_count == 1 && !decision.transcode_from && !decision.declares_other &&
      *total_bytes <= limits.max_bytes) {
    splitter::remove_files(state.created_parts);
    return SplitOutcome{.outputs = {}, .stale = {}, .noop = true};
  }

  // Listed before the commit, so the older outputs are those that existed before this run.
  std::vector<std::string> existing = list_outputs(state.out_dir, state.stem);
  auto committed = commit_parts(state);
  if (!committed) {
    splitter::remove_files(state.created_parts);
    return std::unexpected(std::move(committed.error()));
  }
  const auto part_count = static_cast<std::uint32_t>(state.finished_parts.size());
  return SplitOutcome{.outputs = std::move(*committed),
                      .stale = collect_stale_outputs(existing, state.stem, part_count),
                      .noop = false};
}

}  // namespace app
