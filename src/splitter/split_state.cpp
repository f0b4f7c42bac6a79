#include "splitter/split_state.h"

#include <fmt/format.h>

#include <cassert>
#include <cstring>
#include <utility>

#include "base/file.h"
#include "base/utf8.h"

namespace splitter {
namespace {

constexpr std::string_view kVersionOpen = "xml version=\"";
constexpr std::string_view kEncoding = "\" encoding=\"UTF-8\"";
// Bytes of a part's tail moved into the next part per read, between looks at the cancel flag.
constexpr std::size_t kMoveChunk = 1u << 20;

std::string_view standalone_attribute(std::optional<bool> standalone) {
  if (!standalone) return {};
  return *standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
}

std::uint64_t declaration_size(std::string_view version, std::optional<bool> standalone) {
  return 2 + kVersionOpen.size() + version.size() + kEncoding.size() +
         standalone_attribute(standalone).size() + 2;
}

// What a part opened now begins with after the declaration: for part 1 the prolog, for every
// later part the root's start tag and the first `header_bytes` of the recorded sections
// (all of them, unless the part takes a tail that began before the last of them).
struct PartHead {
  std::string_view version;
  std::optional<bool> standalone;
  std::uint64_t header_bytes = 0;
};

PartHead head_now(const SplitState& state) {
  return {state.xml_version, state.standalone, state.header_events.size()};
}

// The head of the part that a part closed at its last record end would have been followed by.
PartHead head_at_record_end(const SplitState& state) {
  if (const auto& declared = state.declared_at_record_end) {
    return {declared->version, declared->standalone, state.header_at_record_end};
  }
  return {state.xml_version, state.standalone, state.header_at_record_end};
}

std::uint64_t head_size(const SplitState& state, const PartHead& head, std::uint32_t n) {
  const std::uint64_t kept = n >= 2 ? state.open_elements.root_tag().size() + head.header_bytes
                                    : state.prolog_events.size();
  return declaration_size(head.version, head.standalone) + kept;
}

base::Status stopped() { return std::unexpected(std::string(kCancelled)); }

bool cancelled(const SplitState& state) {
  return state.cancel != nullptr && state.cancel->load(std::memory_order_relaxed);
}

// Writes the first `limit` bytes of `events` into `out`, a block at a time, looking at the
// cancel flag before each block.
base::Status write_kept(const SplitState& state, CountingWriter& out, const KeptEvents& events,
                        std::uint64_t limit = UINT64_MAX) {
  base::Status result;
  events.for_each_block([&](std::string_view bytes) {
    if (limit == 0) return false;
    if (cancelled(state)) {
      result = stopped();
      return false;
    }
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit)));
    limit -= bytes.size();
    if (auto r = out.write_all(bytes); !r) {
      result = std::unexpected(write_error_message(std::move(r.error())));
      return false;
    }
    return true;
  });
  return result;
}

// Writes the head of a freshly opened part `n`: declaration, the reopened root, then the
// prolog (part 1) or the recorded sections (later parts).
base::Status write_part_head(SplitState& state, XmlWriter& writer, std::uint32_t n,
                             const PartHead& head) {
  const std::string declaration = fmt::format("{}{}{}{}", kVersionOpen, head.version, kEncoding,
                                              standalone_attribute(head.standalone));
  if (auto r = writer.write_event({EventKind::kDeclaration, declaration, 0}); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  if (n >= 2) {
    if (auto r = write_kept(state, writer.out(), state.open_elements.root_tag()); !r) return r;
    return write_kept(state, writer.out(), state.header_events, head.header_bytes);
  }
  auto written = write_kept(state, writer.out(), state.prolog_events);
  state.prolog_events.clear();
  return written;
}

std::string head_too_large(const SplitState& state) {
  return fmt::format(
      "分割文件的开头（XML 声明、根元素的开始标签和基础信息段）超过 {:.0f}MB "
      "上限，无法分割：每个分割文件都须以它开头",
      limit_in_megabytes(state));
}

base::Status open_next_part(SplitState& state, const PartHead& head) {
  const std::uint32_t n = ++state.part_count;
  std::string final_name = final_part_name(state.stem, n);
  // The sizes that the split checks as it keeps a head allow for it; only a declaration met
  // later, which every later part takes, can make a head too large.
  if (head_size(state, head, n) + state.open_elements.closing_size() > state.max_bytes) {
    state.refused = true;
    return std::unexpected(head_too_large(state));
  }
  auto creation_failed = [&](std::string_view reason) {
    return std::unexpected(fmt::format("创建输出文件 {} 失败：{}", final_name, reason));
  };
  auto part = TemporaryPart::create(state.out_dir / temporary_part_name(final_name));
  if (!part) return creation_failed(part.error());
  auto file = part->open_writer();
  if (!file) {
    part->remove();
    return creation_failed(file.error());
  }
  state.current_part = part->path();
  state.created_parts.push_back(std::move(*part));
  auto writer = std::make_unique<XmlWriter>(std::make_unique<base::File>(std::move(*file)));
  if (auto r = write_part_head(state, *writer, n, head); !r) return r;
  state.writer = std::move(writer);
  state.records_in_part = 0;
  state.declared_at_record_end.reset();
  bound_part(state);
  state.progress(FileStarted{std::move(final_name), n});
  return {};
}

// Copies bytes [from, to) of `source` to the end of the open part, in chunks between which
// the cancel flag is looked at.
base::Status copy_into_part(SplitState& state, const base::File& source, std::uint64_t from,
                            std::uint64_t to) {
  auto chunk = std::make_unique_for_overwrite<char[]>(kMoveChunk);
  CountingWriter& out = state.writer->out();
  while (from < to) {
    if (cancelled(state)) return stopped();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kMoveChunk));
    auto n = source.read_at({chunk.get(), want}, from);
    if (n && *n == 0) {
      n = std::unexpected(base::IoError{base::IoErrorKind::kOther, "the part ended early"});
    }
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      return std::unexpected(write_error_message(std::move(n.error())));
    }
    if (auto r = out.write_all({chunk.get(), *n}); !r) {
      return std::unexpected(write_error_message(std::move(r.error())));
    }
    from += *n;
  }
  return {};
}

// Closes the open part at its last record end, as if the size rule had closed it there, and
// opens the next part with what followed that end, copied from the part's own file.
base::Status move_tail(SplitState& state) {
  assert(state.records_in_part > 0 && !state.created_parts.empty());
  auto file = state.created_parts.back().open_writer();
  if (!file) return std::unexpected(fmt::format("写入输出文件失败：I/O error: {}", file.error()));
  std::unique_ptr<XmlWriter> writer = std::move(state.writer);
  std::filesystem::path path = std::move(*state.current_part);
  state.current_part.reset();
  const std::uint64_t end = state.record_end, size = writer->out().written();
  if (auto r = writer->out().flush(); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  writer.reset();
  if (auto r = open_next_part(state, head_at_record_end(state)); !r) return r;
  if (auto r = copy_into_part(state, *file, end, size); !r) return r;
  // The record end lies inside the root, so the root's end tag closes the cut part.
  const std::string_view end_tag = state.open_elements.root_end_tag();
  if (auto r = file->write_at({end_tag.data(), end_tag.size()}, end); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  if (auto r = file->truncate(end + end_tag.size()); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  state.finished_parts.push_back(std::move(path));
  return {};
}

// What is too large for any part, judged by where `event` stands: inside a record (its tags
// included), between the root's children, or after the root.
std::string too_large_message(const SplitState& state, const EventView& event) {
  const std::size_t depth = state.open_elements.size();
  const bool tag = event.kind == EventKind::kStartTag || event.kind == EventKind::kEmptyTag;
  if (depth >= 2 || (depth == 1 && tag)) return single_record_message(state);
  if (depth == 1) {
    return fmt::format(
        "记录之间的内容（文本、空白、注释、处理指令或 CDATA 段）超过 {:.0f}MB "
        "上限，无法分割：它须整个放入一个分割文件",
        limit_in_megabytes(state));
  }
  return fmt::format(
      "根元素之后的内容（空白、注释、处理指令）超过 {:.0f}MB "
      "上限，无法分割：它须整个放入最后一个分割文件",
      limit_in_megabytes(state));
}

// The open part cannot take `event` within its bound. What followed its last record end
// moves into the next part when that part can take it together with `event`; otherwise
// nothing after that record end fits any part, and the split is refused.
base::Status make_room(SplitState& state, const EventView& event) {
  if (state.records_in_part > 0) {
    const std::uint64_t tail = state.written() - state.record_end;
    const std::uint64_t next = head_size(state, head_at_record_end(state), state.part_count + 1) +
                               tail + KeptEvents::form_size(event) +
                               state.open_elements.closing_size();
    if (next <= state.max_bytes) return move_tail(state);
  }
  state.refused = true;
  return std::unexpected(too_large_message(state, event));
}

}  // namespace

void KeptEvents::push_back(const EventView& event) {
  const auto [open, close] = XmlWriter::delimiters(event);
  append(open);
  append(event.content);
  append(close);
}

std::uint64_t KeptEvents::form_size(const EventView& event) {
  const auto [open, close] = XmlWriter::delimiters(event);
  return open.size() + event.content.size() + close.size();
}

void KeptEvents::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || used_ == block_capacity(blocks_.size() - 1)) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_capacity(blocks_.size())));
      used_ = 0;
    }
    const std::size_t n = std::min(bytes.size(), block_capacity(blocks_.size() - 1) - used_);
    std::memcpy(blocks_.back().get() + used_, bytes.data(), n);
    used_ += n;
    size_ += n;
    bytes.remove_prefix(n);
  }
}

std::uint64_t declaration_size(const SplitState& state) {
  return declaration_size(state.xml_version, state.standalone);
}

std::string end_tag_form(std::string_view name) {
  if (base::check_utf8(name) == base::Utf8Status::kValid) return fmt::format("</{}>", name);
  return fmt::format("</{}>", base::to_utf8_lossy(name));
}

double limit_in_megabytes(const SplitState& state) {
  return static_cast<double>(state.max_bytes) / 1'000'000.0;
}

std::string single_record_message(const SplitState& state) {
  return fmt::format("单条记录超过 {:.0f}MB 上限，无法在不破坏记录完整性的情况下分割",
                     limit_in_megabytes(state));
}

std::string final_part_name(std::string_view stem, std::uint32_t n) {
  return fmt::format("{}_{}.xml", stem, n);
}

std::string temporary_part_name(std::string_view final_name) {
  return fmt::format("{}.part", final_name);
}

std::string write_error_message(base::IoError error) {
  return fmt::format("写入输出文件失败：I/O error: {}", error.message);
}

base::Status open_output(SplitState& state) {
  if (state.writer) return {};
  return open_next_part(state, head_now(state));
}

base::Status write_kept_to_output(SplitState& state, const KeptEvents& events) {
  assert(state.writer);
  return write_kept(state, state.writer->out(), events);
}

void bound_part(SplitState& state) {
  const std::uint64_t closing = state.open_elements.closing_size();
  state.writer->out().set_bound(state.max_bytes > closing ? state.max_bytes - closing : 0);
}

base::Status write_event_to_output_slow(SplitState& state, const EventView& event) {
  if (auto opened = open_output(state); !opened) return opened;
  assert(state.writer);
  if (state.written() + KeptEvents::form_size(event) > state.writer->out().bound()) {
    if (auto r = make_room(state, event); !r) return r;
  }
  if (auto r = state.writer->write_event(event); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  return {};
}

base::Status write_root_end(SplitState& state, const EventView& event) {
  if (auto opened = open_output(state); !opened) return opened;
  state.writer->out().set_bound(state.max_bytes);
  return write_event_to_output(state, event);
}

base::Status close_output(SplitState& state) {
  if (!state.writer) {
    state.records_in_part = 0;
    return {};
  }
  // Taking the writer out closes the file when this function returns, whatever happens.
  std::unique_ptr<XmlWriter> writer = std::move(state.writer);
  assert(state.open_elements.size() <= 1);
  if (!state.open_elements.empty()) {
    if (auto r = writer->out().write_all(state.open_elements.root_end_tag()); !r) {
      return std::unexpected(write_error_message(std::move(r.error())));
    }
  }
  if (auto r = writer->out().flush(); !r) {
    return std::unexpected(fmt::format("写入输出文件失败：{}", r.error().message));
  }
  if (state.current_part) {
    state.finished_parts.push_back(std::move(*state.current_part));
    state.current_part.reset();
  }
  writer.reset();
  state.records_in_part = 0;
  return {};
}

void remove_files(std::span<const TemporaryPart> parts) {
  for (const TemporaryPart& part : parts) part.remove();
}

}  // namespace splitter
