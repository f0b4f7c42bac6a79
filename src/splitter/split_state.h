// The configuration and running state of one split, and the operations that open, write and
// close the numbered part files and delete temporaries. What goes into a part, and when a
// part is closed, is decided by the split loop (split_loop.h).
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The start tags of the open elements, outermost first, kept back to back in one buffer
// that keeps its storage, so pushing allocates nothing once the stack has been as deep.
class ElementStack {
 public:
  // Appends a copy of `start_tag`.
  void push(const EventView& start_tag) {
    bytes_.append(start_tag.content);
    entries_.push_back({bytes_.size(), start_tag.name_len});
  }
  // Drops the innermost element; the stack must not be empty.
  void pop() {
    assert(!entries_.empty());
    entries_.pop_back();
    bytes_.truncate(entries_.empty() ? 0 : entries_.back().end);
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // The start tag at depth `i` (0 = outermost); valid until the next push or pop.
  [[nodiscard]] EventView operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : entries_[i - 1].end;
    return {EventKind::kStartTag, bytes_.view(from, entries_[i].end), entries_[i].name_len};
  }

 private:
  struct Entry {
    std::size_t end;  // end of the tag's content in bytes_
    std::size_t name_len;
  };
  ByteStack bytes_;
  std::vector<Entry> entries_;
};

// Events kept for the whole run (the prolog, the recorded sections), back to back in one
// buffer: each as its kind and piece marks, its content length and name length as
// variable-length numbers, then its content. A list costs about the bytes of its events; it
// is read front to back.
class EventList {
 public:
  // Appends a copy of `event`; its name length must not exceed its content length.
  void push_back(const EventView& event) {
    assert(event.name_len <= event.content.size());
    char* end = bytes_.extend(1 + 2 * kMaxNumberBytes);
    *end++ = static_cast<char>(static_cast<unsigned>(event.kind) |
                               static_cast<unsigned>(event.piece) << kPieceShift);
    end = put_number(end, event.content.size());
    end = put_number(end, event.name_len);
    bytes_.truncate(static_cast<std::size_t>(end - bytes_.data()));
    bytes_.append(event.content);
    ++count_;
  }
  // Drops every event, keeping the storage.
  void clear() {
    bytes_.truncate(0);
    count_ = 0;
  }
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

  // Calls `f(EventView)` for each event in order until it returns false; the views are valid
  // until the list changes.
  template <class F>
  void for_each(F&& f) const {
    const char* p = bytes_.data();
    for (std::size_t i = 0; i < count_; ++i) {
      const auto head = static_cast<unsigned char>(*p++);
      std::size_t size = 0, name_len = 0;
      p = get_number(p, size);
      p = get_number(p, name_len);
      const auto kind = static_cast<EventKind>(head & ((1u << kPieceShift) - 1));
      if (!f(EventView{kind, {p, size}, name_len, static_cast<Piece>(head >> kPieceShift)})) return;
      p += size;
    }
  }

 private:
  static constexpr std::size_t kMaxNumberBytes = (sizeof(std::size_t) * 8 + 6) / 7;
  // An event's first byte holds its kind and, above it, its piece.
  static constexpr unsigned kPieceShift = 6;
  // Seven bits a byte, low bits first; the top bit says that another byte follows.
  static char* put_number(char* out, std::size_t n) {
    while (n >= 0x80) {
      *out++ = static_cast<char>((n & 0x7f) | 0x80);
      n >>= 7;
    }
    *out++ = static_cast<char>(n);
    return out;
  }
  static const char* get_number(const char* in, std::size_t& n) {
    n = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*in++);
      n |= static_cast<std::size_t>(byte & 0x7f) << shift;
      if (byte < 0x80) return in;
    }
  }

  ByteStack bytes_;
  std::size_t count_ = 0;
};

// State of one split. The job sets `out_dir`, `stem` and `progress`; the other fields start
// at the values that one run needs (tests may lower `max_bytes` and `margin`).
struct SplitState {
  std::filesystem::path out_dir;  // folder of every part file
  std::string stem;               // base of the part names; may be empty
  std::vector<std::string> header_sections{basic_info_sections.begin(), basic_info_sections.end()};
  std::string xml_version = "1.0";  // version written into the parts opened from now on
  std::optional<bool> standalone;   // the input declaration's standalone="yes"; none: absent
  ElementStack open_elements;
  EventList prolog_events;  // comments, PIs and DOCTYPEs before the root
  EventList header_events;  // every event of the recorded basic-information sections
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

  // Bytes written into the open part (0 when none is open).
  [[nodiscard]] std::uint64_t written() const { return writer ? writer->out().written() : 0; }
};

// The final name of part `n`: "{stem}_{n}.xml".
[[nodiscard]] std::string final_part_name(std::string_view stem, std::uint32_t n);
// The temporary name of a part: its final name followed by ".part".
[[nodiscard]] std::string temporary_part_name(std::string_view final_name);

// The message for a failed write into a part: "写入输出文件失败：I/O error: {system text}".
[[nodiscard]] std::string write_error_message(base::IoError error);

// The part of write_event_to_output that opens the next part, writes through a full
// buffer, and builds the messages.
[[nodiscard]] base::Status write_event_to_output_slow(SplitState& state, const EventView& event);

// Writes `event` into the open part, opening the next part first when none is open (its
// declaration, reopened ancestors, and the prolog or the replayed sections). The error is
// the user's message; a part that was created is in `created_parts` whatever happens.
// Inline, as it runs once per event of the input.
[[nodiscard]] inline base::Status write_event_to_output(SplitState& state, const EventView& event) {
  if (state.writer && state.writer->try_write_event(event)) [[likely]]
    return {};
  return write_event_to_output_slow(state, event);
}

// Closes the open part: end tags of the open elements, flush, close, and its temporary
// appended to `finished_parts`. Without an open part only `records_in_part` is reset.
[[nodiscard]] base::Status close_output(SplitState& state);

// Deletes each temporary whose name still names the file this run created, ignoring the ones
// that cannot be deleted.
void remove_files(std::span<const TemporaryPart> parts);

}  // namespace splitter
