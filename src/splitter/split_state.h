// The configuration and running state of one split, and the operations that open, write and
// close the numbered part files and delete temporaries. What goes into a part, and when a
// part is closed, is decided by the split loop (split_loop.h).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "splitter/bytes.h"
#include "splitter/event.h"
#include "splitter/progress.h"
#include "splitter/temporary_part.h"
#include "splitter/xml_writer.h"

namespace splitter {

// Names of the basic-information sections that every part repeats, in their fixed order.
inline constexpr std::array<std::string_view, 19> basic_info_sections = {
    "总账基础信息", "记账凭证类型", "会计科目", "科目辅助核算", "电子账簿",
    "会计期间",     "凭证类型",     "部门",     "员工",         "供应商",
    "客户",         "财务维度",     "汇率",     "币种",         "货币",
    "付款方式",     "现金流量项目", "往来单位", "项目信息",
};

// Events kept for the whole run (the prolog, the recorded sections, the root's start tag),
// held once, as the bytes they are written as, so that a part replays them by copying. The
// bytes lie in blocks that never move: a list of N bytes costs N bytes and at most one block
// more, however it grew, and growing it copies nothing that it holds.
class KeptEvents {
 public:
  KeptEvents() = default;
  // A moved-from list is empty.
  KeptEvents(KeptEvents&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        used_(std::exchange(other.used_, 0)),
        size_(std::exchange(other.size_, 0)) {
    other.blocks_.clear();
  }
  KeptEvents& operator=(KeptEvents&& other) noexcept {
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    used_ = std::exchange(other.used_, 0);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Appends `event` in its written form (xml_writer.h).
  void push_back(const EventView& event);
  // The number of bytes that push_back(event) appends.
  [[nodiscard]] static std::uint64_t form_size(const EventView& event);
  // Drops every byte, and the storage with them.
  void clear() {
    blocks_.clear();
    used_ = 0;
    size_ = 0;
  }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Calls `f(std::string_view)` with the bytes in order, a block at a time, until it returns
  // false; returns false then. The views are valid until the list changes.
  template <class F>
  bool for_each_block(F&& f) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t n = i + 1 < blocks_.size() ? block_capacity(i) : used_;
      if (!f(std::string_view(blocks_[i].get(), n))) return false;
    }
    return true;
  }

 private:
  // Blocks grow from 4 KiB to 1 MiB, so that a short list stays small.
  [[nodiscard]] static std::size_t block_capacity(std::size_t i) {
    return std::size_t{4096} << std::min<std::size_t>(i, 8);
  }
  void append(std::string_view bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;  // bytes used in the last block
  std::uint64_t size_ = 0;
};

// The elements open in the input: the root's start tag, kept in its written form for the
// parts that reopen it, the root's end tag that closes a part, and how many elements are open
// inside the root. A part is opened and closed only where nothing but the root is open, so no
// other tag is needed; the reader checks that the names match. The root's tags stay after the
// root has closed, for a part that what follows the root moves into.
class OpenElements {
 public:
  // Opens the root, whose start tag `tag` holds in its written form and whose end tag, as
  // written, is `end_tag` (end_tag_form); nothing may be open.
  void push_root(KeptEvents tag, std::string end_tag) {
    assert(depth_ == 0);
    root_tag_ = std::move(tag);
    root_end_tag_ = std::move(end_tag);
    depth_ = 1;
  }
  // Opens an element inside the root.
  void push() {
    assert(depth_ > 0);
    ++depth_;
  }
  // Closes the innermost element.
  void pop() {
    assert(depth_ > 0);
    --depth_;
  }
  // Opens or closes elements inside the root until `depth` are open; the root stays open.
  void set_depth(std::size_t depth) {
    assert(depth_ > 0 && depth > 0);
    depth_ = depth;
  }
  [[nodiscard]] std::size_t size() const { return depth_; }
  [[nodiscard]] bool empty() const { return depth_ == 0; }
  // The root's start tag and end tag as written; empty before the root has started.
  [[nodiscard]] const KeptEvents& root_tag() const { return root_tag_; }
  [[nodiscard]] std::string_view root_end_tag() const { return root_end_tag_; }
  // The bytes that close a part here: the root's end tag while the root is open.
  [[nodiscard]] std::uint64_t closing_size() const { return empty() ? 0 : root_end_tag_.size(); }

 private:
  KeptEvents root_tag_;
  std::string root_end_tag_;
  std::size_t depth_ = 0;
};

// The version and standalone values of the declaration that begins a part.
struct Declared {
  std::string version;
  std::optional<bool> standalone;
};

// State of one split. The job sets `out_dir`, `stem` and `progress`; the other fields start
// at the values that one run needs (tests may lower `max_bytes` and `margin`).
struct SplitState {
  std::filesystem::path out_dir;  // folder of every part file
  std::string stem;               // base of the part names; may be empty
  std::vector<std::string> header_sections{basic_info_sections.begin(), basic_info_sections.end()};
  std::string xml_version = "1.0";  // version written into the parts opened from now on
  std::optional<bool> standalone;   // the input declaration's standalone="yes"; none: absent
  OpenElements open_elements;
  KeptEvents prolog_events;  // comments, PIs and DOCTYPEs before the root
  KeptEvents header_events;  // every event of the recorded basic-information sections
  std::vector<std::filesystem::path> finished_parts;  // temporaries of closed parts, in order
  // Every temporary created, in order; each keeps its file locked until the state is dropped,
  // which is after the job's commit or clean-up.
  std::vector<TemporaryPart> created_parts;
  std::unique_ptr<XmlWriter> writer;                  // present exactly while a part is open
  std::optional<std::filesystem::path> current_part;  // the open part's temporary
  ProgressCallback progress;                          // receives FileStarted reports
  std::uint64_t max_bytes = 95'000'000;
  std::uint64_t margin = 5'937'500;
  std::uint32_t part_count = 0;       // parts opened so far: the number of the open part
  std::uint32_t records_in_part = 0;  // records closed in the open part
  bool root_seen = false;
  bool in_header_zone = true;
  bool in_header_section = false;
  // Where the open part's last record ends (while `records_in_part` is not 0): the part's size
  // there, and how many bytes of `header_events` were recorded by then. A part that would grow
  // past `max_bytes` is cut back to that end, and what followed it moves into the next part.
  std::uint64_t record_end = 0;
  std::uint64_t header_at_record_end = 0;
  // The declaration that a part opened right after the last record end would begin with, kept
  // once a later declaration changes the values after bytes have followed that end; none: the
  // values now.
  std::optional<Declared> declared_at_record_end;
  // Set when no part can take what the split has reached: the failure is final at once.
  bool refused = false;
  // Looked at between the blocks of a part's head and of the bytes moved into a part, which
  // then stop with kCancelled; the split loop lends it for its run.
  const std::atomic<bool>* cancel = nullptr;

  // Bytes written into the open part (0 when none is open).
  [[nodiscard]] std::uint64_t written() const { return writer ? writer->out().written() : 0; }
};

// The message of a run that the cancel flag stopped.
inline constexpr std::string_view kCancelled = "已取消分割";

// The size of the declaration that begins every part opened from now on.
[[nodiscard]] std::uint64_t declaration_size(const SplitState& state);

// The root's end tag as a part is closed with it: "</" name ">", the name's bytes read as
// UTF-8 with U+FFFD for what is not.
[[nodiscard]] std::string end_tag_form(std::string_view name);

// `max_bytes` in decimal megabytes, as the messages print it ("{:.0f}MB").
[[nodiscard]] double limit_in_megabytes(const SplitState& state);
// The message for a record that no part can hold.
[[nodiscard]] std::string single_record_message(const SplitState& state);

// The final name of part `n`: "{stem}_{n}.xml".
[[nodiscard]] std::string final_part_name(std::string_view stem, std::uint32_t n);
// The temporary name of a part: its final name followed by ".part".
[[nodiscard]] std::string temporary_part_name(std::string_view final_name);

// The message for a failed write into a part: "写入输出文件失败：I/O error: {system text}".
[[nodiscard]] std::string write_error_message(base::IoError error);

// Opens the next part unless one is open: its declaration, the reopened root, and the prolog
// (part 1) or the replayed sections (later parts). The error is the user's message.
[[nodiscard]] base::Status open_output(SplitState& state);

// Writes the bytes that `events` holds as they stand into the open part, which must exist.
[[nodiscard]] base::Status write_kept_to_output(SplitState& state, const KeptEvents& events);

// Makes the open part's bound what the elements open now allow: `max_bytes` less the bytes
// that close the part.
void bound_part(SplitState& state);

// The part of write_event_to_output that opens the next part, writes through a full
// buffer, moves a part's tail on or refuses, and builds the messages.
[[nodiscard]] base::Status write_event_to_output_slow(SplitState& state, const EventView& event);

// Writes `event` into the open part, opening the next part first when none is open (its
// declaration, reopened ancestors, and the prolog or the replayed sections). No part grows
// past `max_bytes` with its closing tags: when the event would take the open part there, the
// part is cut back to its last record end and what followed moves into the next part, or,
// where the part has no record end or the next could not hold that either, the split is
// refused (`refused` set) with a message naming what is too large. The error is the user's
// message; a part that was created is in `created_parts` whatever happens.
// Inline, as it runs once per event of the input.
[[nodiscard]] inline base::Status write_event_to_output(SplitState& state, const EventView& event) {
  if (state.writer && state.writer->try_write_event(event)) [[likely]]
    return {};
  return write_event_to_output_slow(state, event);
}

// Writes the root's end tag `event`, opening the next part first when none is open. The part
// may then hold `max_bytes`, as nothing is added to close it.
[[nodiscard]] base::Status write_root_end(SplitState& state, const EventView& event);

// Closes the open part: the root's end tag while the root is open, flush, close, and its
// temporary appended to `finished_parts`; only the root may be open. Without an open part only
// `records_in_part` is reset.
[[nodiscard]] base::Status close_output(SplitState& state);

// Deletes each temporary whose name still names the file this run created, ignoring the ones
// that cannot be deleted.
void remove_files(std::span<const TemporaryPart> parts);

}  // namespace splitter
