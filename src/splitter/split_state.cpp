#include "splitter/split_state.h"

#include <fmt/format.h>

#include <cassert>
#include <utility>

#include "base/file.h"
#include "base/utf8.h"

namespace splitter {
namespace {

// The content of a part's own declaration: version from the state, always UTF-8, and
// standalone only when the input declared it.
std::string declaration_content(const SplitState& state) {
  std::string content = fmt::format("xml version=\"{}\" encoding=\"UTF-8\"", state.xml_version);
  if (state.standalone) content += *state.standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
  return content;
}

// Writes the head of a freshly opened part `n`: declaration, reopened ancestors, then the
// prolog (part 1) or the recorded sections (later parts).
base::IoResult<void> write_part_head(SplitState& state, XmlWriter& writer, std::uint32_t n) {
  const std::string declaration = declaration_content(state);
  if (auto r = writer.write_event({EventKind::kDeclaration, declaration, 0}); !r) return r;
  for (std::size_t i = 0; i < state.open_elements.size(); ++i) {
    if (auto r = writer.write_event(state.open_elements[i]); !r) return r;
  }
  base::IoResult<void> result;
  auto write = [&](const EventView& e) {
    result = writer.write_event(e);
    return result.has_value();
  };
  if (n >= 2) {
    state.header_events.for_each(write);
  } else {
    state.prolog_events.for_each(write);
    state.prolog_events.clear();
  }
  return result;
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

std::string final_part_name(std::string_view stem, std::uint32_t n) {
  return fmt::format("{}_{}.xml", stem, n);
}

std::string temporary_part_name(std::string_view final_name) {
  return fmt::format("{}.part", final_name);
}

std::string write_error_message(base::IoError error) {
  return fmt::format("写入输出文件失败：I/O error: {}", error.message);
}

base::Status write_event_to_output_slow(SplitState& state, const EventView& event) {
  if (!state.writer) {
    if (auto opened = open_next_part(state); !opened) return opened;
  }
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
  for (std::size_t i = state.open_elements.size(); i-- > 0;) {
    const std::string_view name = state.open_elements[i].name();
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
