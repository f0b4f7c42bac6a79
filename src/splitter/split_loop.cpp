#include "splitter/split_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "base/ascii.h"
#include "base/utf8.h"

namespace splitter {
namespace {

base::Status fail(std::string message) { return std::unexpected(std::move(message)); }

// What a part must begin with is kept whole until it is written: the prolog and the root's
// start tag (part 1), the root's start tag and the recorded sections (every later part).
// Once that alone, with the declaration and the root's end tag that closes a part
// (`closing`), would make a part larger than `max_bytes`, no part can be made: the split
// fails there, before more of it is read and kept.
bool exceeds_limit(const SplitState& state, std::uint64_t kept, std::uint64_t closing = 0) {
  return declaration_size(state) + kept + closing > state.max_bytes;
}

std::string prolog_too_large(const SplitState& state) {
  return fmt::format(
      "根元素之前的内容（注释、处理指令、DOCTYPE）超过 {:.0f}MB "
      "上限，无法分割：第一个分割文件须以它开头",
      limit_in_megabytes(state));
}

std::string root_tag_too_large(const SplitState& state) {
  return fmt::format("根元素的开始标签超过 {:.0f}MB 上限，无法分割：每个分割文件都须以它开头",
                     limit_in_megabytes(state));
}

std::string prolog_and_root_too_large(const SplitState& state) {
  return fmt::format(
      "根元素之前的内容连同根元素的开始标签超过 {:.0f}MB "
      "上限，无法分割：第一个分割文件须以它们开头",
      limit_in_megabytes(state));
}

std::string sections_too_large(const SplitState& state, std::string_view section) {
  return fmt::format(
      "根元素的开始标签和基础信息段（至“{}”）超过 {:.0f}MB "
      "上限，无法分割：每个分割文件都须以它们开头",
      section, limit_in_megabytes(state));
}

void skip_space(std::string_view& s) {
  while (!s.empty() && base::is_xml_space(s.front())) s.remove_prefix(1);
}

struct Attribute {
  std::string_view name;
  std::string_view value;
};

enum class AttributeStep { kAttribute, kEnd, kUnreadable };

// Reads the next name="value" (or name='value') pair of a declaration from `s`.
AttributeStep next_attribute(std::string_view& s, Attribute& out) {
  skip_space(s);
  if (s.empty()) return AttributeStep::kEnd;
  std::size_t n = 0;
  while (n < s.size() && !base::is_xml_space(s[n]) && s[n] != '=') ++n;
  if (n == 0) return AttributeStep::kUnreadable;
  out.name = s.substr(0, n);
  s.remove_prefix(n);
  skip_space(s);
  if (s.empty() || s.front() != '=') return AttributeStep::kUnreadable;
  s.remove_prefix(1);
  skip_space(s);
  if (s.empty() || (s.front() != '"' && s.front() != '\'')) return AttributeStep::kUnreadable;
  const std::size_t close = s.find(s.front(), 1);
  if (close == std::string_view::npos) return AttributeStep::kUnreadable;
  out.value = s.substr(1, close - 1);
  s.remove_prefix(close + 1);
  return AttributeStep::kAttribute;
}

bool is_yes(std::string_view v) { return base::equals_ascii_folded(v, "yes"); }

// Takes the version and standalone values of an XML declaration ("xml" and its attributes)
// for the parts opened from now on.
void apply_declaration(SplitState& state, std::string_view content) {
  // A part cut back to its last record end would have been followed by a part declared as
  // things stood when the bytes after that end were written.
  if (state.writer && state.records_in_part > 0 && state.written() > state.record_end &&
      !state.declared_at_record_end) {
    state.declared_at_record_end = Declared{state.xml_version, state.standalone};
  }
  const std::string_view attributes = content.substr(std::min<std::size_t>(3, content.size()));
  std::string_view s = attributes;
  Attribute a;
  if (next_attribute(s, a) == AttributeStep::kAttribute && a.name == "version") {
    state.xml_version = base::to_utf8_lossy(a.value);
  } else {
    state.xml_version = "1.0";
  }
  s = attributes;
  state.standalone.reset();
  while (next_attribute(s, a) == AttributeStep::kAttribute) {
    if (a.name == "standalone") {
      state.standalone = is_yes(a.value);
      break;
    }
  }
}

bool is_header_section(const SplitState& state, std::string_view name) {
  return std::find(state.header_sections.begin(), state.header_sections.end(), name) !=
         state.header_sections.end();
}

// Records an event of the section named `section` for the later parts.
base::Status record(SplitState& state, const EventView& event, std::string_view section) {
  const std::uint64_t kept = state.open_elements.root_tag().size() + state.header_events.size() +
                             KeptEvents::form_size(event);
  if (exceeds_limit(state, kept, state.open_elements.closing_size())) {
    return fail(sections_too_large(state, section));
  }
  state.header_events.push_back(event);
  return {};
}

// Keeps an event before the root for part 1.
base::Status keep_in_prolog(SplitState& state, const EventView& event) {
  if (exceeds_limit(state, state.prolog_events.size() + KeptEvents::form_size(event))) {
    return fail(prolog_too_large(state));
  }
  state.prolog_events.push_back(event);
  return {};
}

// Notes that a record ends where the open part now ends.
void note_record_end(SplitState& state, std::uint64_t at) {
  state.record_end = at;
  state.header_at_record_end = state.header_events.size();
  state.declared_at_record_end.reset();
}

// After a record (a direct child of the root) has ended: close the part once it has come
// within `margin` of `max_bytes`, unless this record alone brought it there.
base::Status end_record(SplitState& state) {
  ++state.records_in_part;
  note_record_end(state, state.written());
  if (state.written() + state.margin < state.max_bytes) return {};
  if (state.records_in_part == 1) return fail(single_record_message(state));
  return close_output(state);
}

// What the loop keeps of the token whose pieces are arriving, from its first piece to its
// last (a token that fits the reader's buffer is one event, its first and last piece).
// Every failure that the token causes is reported at its last piece: a reader error inside
// the token wins over it, as it does when the token is read whole.
struct TokenInHand {
  base::Status write_failure;  // the first failed write; the later pieces are not written
  KeptEvents root_tag;         // the root's start tag, in its written form
  std::string root_name;
  std::uint64_t root_size = 0;  // bytes of the root's tag so far, kept or not
  bool root_dropped = false;    // with the prolog it is too large: read on, not kept
  bool recorded = false;        // its pieces go into the recorded sections
  bool section = false;         // a start tag of a basic-information section
  bool not_white = false;       // text outside the root: some piece so far is not white space
};

// Writes one piece of the token in hand, unless an earlier piece failed. False once the
// last piece has arrived and some piece failed, or at once when the split was refused as
// too large: the failure is in `token.write_failure`.
inline bool write_piece(SplitState& state, TokenInHand& token, const EventView& event) {
  if (token.write_failure) [[likely]] {
    auto r = write_event_to_output(state, event);
    if (r) [[likely]]
      return true;
    token.write_failure = std::move(r);
    if (state.refused) return false;
  }
  return !event.last();
}

// Takes a piece of the root's tag: the tag is kept whole, then written (which opens part 1)
// once complete; every later part reopens it. A tag that cannot begin a part by itself is
// refused as soon as that shows; one that only with the prolog is too large for part 1 is
// read to its end without being kept, to tell the two apart.
base::Status take_root_piece(SplitState& state, TokenInHand& token, const EventView& event) {
  if (event.first()) {
    token.root_tag.clear();
    token.root_name.assign(event.name());
    token.root_size = 0;
    token.root_dropped = false;
  }
  token.root_size += KeptEvents::form_size(event);
  if (exceeds_limit(state, token.root_size)) return fail(root_tag_too_large(state));
  if (!token.root_dropped && exceeds_limit(state, state.prolog_events.size() + token.root_size)) {
    token.root_dropped = true;
    token.root_tag.clear();
  }
  if (!token.root_dropped) token.root_tag.push_back(event);
  if (!event.last()) return {};
  std::string end_tag;
  if (event.kind == EventKind::kStartTag) end_tag = end_tag_form(token.root_name);
  if (exceeds_limit(state, token.root_size, end_tag.size())) return fail(root_tag_too_large(state));
  if (token.root_dropped ||
      exceeds_limit(state, state.prolog_events.size() + token.root_size, end_tag.size())) {
    return fail(prolog_and_root_too_large(state));
  }
  if (auto r = open_output(state); !r) return r;
  if (auto r = write_kept_to_output(state, token.root_tag); !r) return r;
  state.root_seen = true;
  if (event.kind == EventKind::kStartTag) {
    state.open_elements.push_root(std::move(token.root_tag), std::move(end_tag));
    bound_part(state);
  }
  token.root_tag.clear();
  return {};
}

// Inside the root, once the basic-information sections are behind, and with a part open,
// most tokens need nothing but to be written as they stand: the reader skims them and the
// loop writes the run at once. A run never fills the part's buffer past its room (a token
// that would is written by itself, so the part's file is written at the same points) and
// never ends a record that would close the part or fail the split.
base::Status skim(SplitState& state, XmlReader& reader) {
  if (state.in_header_zone || state.in_header_section || !state.writer) return {};
  assert(reader.depth() == state.open_elements.size());
  CountingWriter& out = state.writer->out();
  const std::uint64_t threshold = state.written() + state.margin;
  const std::uint64_t record_room = threshold < state.max_bytes ? state.max_bytes - threshold : 0;
  const XmlReader::Run run = reader.skim(out.room(), record_room);
  if (run.bytes.empty()) return {};
  const std::uint64_t before = out.written();
  if (auto r = out.write_all(run.bytes); !r) return fail(write_error_message(std::move(r.error())));
  if (run.children_ended > 0) {
    state.records_in_part += static_cast<std::uint32_t>(run.children_ended);
    note_record_end(state, before + run.last_child_end);
  }
  state.open_elements.set_depth(reader.depth());
  return {};
}

}  // namespace

base::Status run_split_loop(const SplitContext& context, SplitState& state, XmlReader& reader,
                            std::vector<char>& buf) {
  // One report object for the whole run: only its count changes between reports.
  ProgressEvent report{Progress{0, context.total_bytes}};
  Progress& progress = std::get<Progress>(report);
  // The count moves only when the reader refills, so a report is made before the first read
  // and then only before a read that follows a move: the same counts reach the callback as
  // if it were called before every read, at a compare per event instead of a call.
  std::uint64_t reported = UINT64_MAX;
  TokenInHand token;
  std::string section;  // the name of the basic-information section being recorded
  // The part writer looks at the cancel flag inside long writes, for this run only.
  struct LentCancel {
    SplitState& state;
    ~LentCancel() { state.cancel = nullptr; }
  } lent{state};
  state.cancel = &context.cancel;
  // A read that reads on without an event, through a long run of white space inside a tag,
  // stops at a cancel too.
  reader.stop_when(context.cancel);
  for (;;) {
    if (context.cancel.load(std::memory_order_relaxed)) return fail(std::string(kCancelled));
    if (const std::uint64_t done = context.bytes_read.load(std::memory_order_relaxed);
        done != reported) [[unlikely]] {
      progress.done = reported = done;
      context.progress(report);
    }
    if (context.skim && state.root_seen) {
      if (auto r = skim(state, reader); !r) return r;
    }
    buf.clear();
    if (!reader.advance(buf)) {
      if (context.cancel.load(std::memory_order_relaxed)) return fail(std::string(kCancelled));
      return fail(fmt::format("XML 解析出错，文件可能已损坏：{}", reader.error()));
    }
    const EventView& event = reader.event();
    const std::size_t depth = state.open_elements.size();
    const bool before_root = !state.root_seen;
    const bool after_root = state.root_seen && depth == 0;

    // A tag is written before the stacks change: a part that a start tag opens reopens only
    // its ancestors, and one that an end tag opens still reopens the element it closes.
    switch (event.kind) {
      case EventKind::kStartTag:
      case EventKind::kEmptyTag: {
        if (depth == 0) {
          if (state.root_seen) {
            if (event.last()) return fail("XML 存在多个根元素");
            break;
          }
          if (auto r = take_root_piece(state, token, event); !r) return r;
          break;
        }
        if (event.first()) {
          token.recorded = state.in_header_section;
          token.section = false;
          if (depth == 1 && state.in_header_zone) {
            if (is_header_section(state, event.name())) {
              token.recorded = token.section = true;
              section.assign(event.name());
            } else {
              state.in_header_zone = false;
            }
          }
        }
        if (token.recorded) {
          if (auto r = record(state, event, section); !r) return r;
        }
        if (!write_piece(state, token, event)) return std::move(token.write_failure);
        if (!event.last()) break;
        if (event.kind == EventKind::kStartTag) {
          if (token.section) state.in_header_section = true;
          state.open_elements.push();
        } else if (depth == 1) {
          if (auto r = end_record(state); !r) return r;
        }
        break;
      }
      case EventKind::kEndTag: {
        assert(depth > 0);  // the reader refuses an end tag without an open element
        if (state.in_header_section) {
          if (auto r = record(state, event, section); !r) return r;
        }
        if (auto r =
                depth == 1 ? write_root_end(state, event) : write_event_to_output(state, event);
            !r) {
          return r;
        }
        state.open_elements.pop();
        if (depth == 2) {
          state.in_header_section = false;
          if (auto r = end_record(state); !r) return r;
        } else if (depth == 1) {
          // The root has ended in a part that holds no record of its own (only the head and
          // what followed the last record): it too must stay below the threshold.
          if (state.written() + state.margin >= state.max_bytes && state.records_in_part == 0) {
            return fail(single_record_message(state));
          }
        }
        break;
      }
      case EventKind::kText:
        if (before_root || after_root) {
          // Decided over all of the text's pieces: a piece never ends inside a character.
          if (event.first()) token.not_white = false;
          if (!token.not_white) token.not_white = !base::is_white_space_text(event.content);
          if (event.last() && token.not_white) {
            return fail(before_root ? "根元素之前存在非法内容" : "根元素之后存在非法内容");
          }
          if (before_root || token.not_white) break;
        } else if (state.in_header_section) {
          if (auto r = record(state, event, section); !r) return r;
        }
        if (!write_piece(state, token, event)) return std::move(token.write_failure);
        break;
      case EventKind::kCData:
        if (before_root || after_root) {
          if (!event.last()) break;
          return fail(before_root ? "根元素之前存在非法内容" : "根元素之后存在非法内容");
        }
        if (state.in_header_section) {
          if (auto r = record(state, event, section); !r) return r;
        }
        if (!write_piece(state, token, event)) return std::move(token.write_failure);
        break;
      case EventKind::kComment:
      case EventKind::kProcessingInstruction:
        if (before_root) {
          if (auto r = keep_in_prolog(state, event); !r) return r;
          break;
        }
        if (state.in_header_section) {
          if (auto r = record(state, event, section); !r) return r;
        }
        if (!write_piece(state, token, event)) return std::move(token.write_failure);
        break;
      case EventKind::kDeclaration:
        apply_declaration(state, event.content);
        break;
      case EventKind::kDoctype:
        if (!before_root) {
          if (!event.last()) break;
          return fail("DOCTYPE 出现在根元素之后");
        }
        if (auto r = keep_in_prolog(state, event); !r) return r;
        break;
      case EventKind::kEndOfInput:
        if (before_root) return fail("文件为空或缺少根元素，不是有效的 XML");
        if (depth > 0) return fail("XML 文件不完整：存在未闭合的元素，文件可能被截断");
        return {};
    }
  }
}

}  // namespace splitter
