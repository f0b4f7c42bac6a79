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

std::string_view standalone_attribute(const SplitState& state) {
  if (!state.standalone) return {};
  return *state.standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
}

// The content of a part's own declaration: version from the state, always UTF-8, and
// standalone only when the input declared it.
std::string declaration_content(const SplitState& state) {
  return fmt::format("{}{}{}{}", kVersionOpen, state.xml_version, kEncoding,
                     standalone_attribute(state));
}

base::IoResult<void> write_kept(XmlWriter& writer, const KeptEvents& events) {
  base::IoResult<void> result;
  events.for_each_block([&](std::string_view bytes) {
    result = writer.out().write_all(bytes);
    return result.has_value();
  });
  return result;
}

// Writes the head of a freshly opened part `n`: declaration, the reopened root, then the
// prolog (part 1) or the recorded sections (later parts).
base::IoResult<void> write_part_head(SplitState& state, XmlWriter& writer, std::uint32_t n) {
  assert(state.open_elements.size() <= 1);
  const std::string declaration = declaration_content(state);
  if (auto r = writer.write_event({EventKind::kDeclaration, declaration, 0}); !r) return r;
  if (auto r = write_kept(writer, state.open_elements.root_tag()); !r) return r;
  if (n >= 2) return write_kept(writer, state.header_events);
  auto written = write_kept(writer, state.prolog_events);
  state.prolog_events.clear();
  return written;
}

base::Status open_next_part(SplitState& state) {
  const std::uint32_t n = ++state.part_count;
  std::string final_name = final_part_name(state.stem, n);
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
  if (auto r = write_part_head(state, *writer, n); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  state.writer = std::move(writer);
  state.records_in_part = 0;
  state.progress(FileStarted{std::move(final_name), n});
  return {};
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
  return 2 + kVersionOpen.size() + state.xml_version.size() + kEncoding.size() +
         standalone_attribute(state).size() + 2;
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
  return open_next_part(state);
}

base::Status write_kept_to_output(SplitState& state, const KeptEvents& events) {
  assert(state.writer);
  if (auto r = write_kept(*state.writer, events); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  return {};
}

base::Status write_event_to_output_slow(SplitState& state, const EventView& event) {
  if (auto opened = open_output(state); !opened) return opened;
  assert(state.writer);
  if (auto r = state.writer->write_event(event); !r) {
    return std::unexpected(write_error_message(std::move(r.error())));
  }
  return {};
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
    const std::string_view name = state.open_elements.root_name();
    auto r = base::check_utf8(name) == base::Utf8Status::kValid
                 ? writer->write_end_tag(name)
                 : writer->write_end_tag(base::to_utf8_lossy(name));
    if (!r) return std::unexpected(write_error_message(std::move(r.error())));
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
