// Writes XML events into a part in their fixed forms ("<" content ">", "</" name ">", ...),
// over a CountingWriter; a token's pieces together get the token's form. It adds no
// indentation, line breaks or escaping of its own.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/io.h"
#include "splitter/counting_writer.h"
#include "splitter/event.h"

namespace splitter {

class XmlWriter {
 public:
  // Takes ownership of `sink`, the part's file.
  explicit XmlWriter(std::unique_ptr<base::ByteWriter> sink) : out_(std::move(sink)) {}

  // Writes `event` in its form: the opening delimiter before a first piece, the closing one
  // after a last piece. The end of input writes nothing. The error is the sink's.
  [[nodiscard]] base::IoResult<void> write_event(const EventView& event) {
    if (try_write_event(event)) [[likely]]
      return {};
    return write_event_slow(event);
  }

  // Writes `event` when its form fits into the buffer's free room; false (and nothing
  // written) when it does not.
  [[nodiscard]] bool try_write_event(const EventView& event) {
    const Form& form = form_of(event);
    const std::size_t size = form.open_len + event.content.size() + form.close_len;
    char* room = out_.reserve(size);
    if (room == nullptr) [[unlikely]]
      return false;
    // The delimiters are copied whole into the buffer's slack and overwritten behind.
    std::memcpy(room, form.open, sizeof form.open);
    copy_bytes(room + form.open_len, event.content.data(), event.content.size());
    std::memcpy(room + form.open_len + event.content.size(), form.close, sizeof form.close);
    return true;
  }

  // The delimiters that `event` is written between: the opening one and the closing one.
  [[nodiscard]] static std::pair<std::string_view, std::string_view> delimiters(
      const EventView& event) {
    const Form& form = form_of(event);
    return {{form.open, form.open_len}, {form.close, form.close_len}};
  }

  // Writes the end tag "</" name ">".
  [[nodiscard]] base::IoResult<void> write_end_tag(std::string_view name) {
    return write_event({EventKind::kEndTag, name, name.size()});
  }

  [[nodiscard]] CountingWriter& out() { return out_; }
  [[nodiscard]] const CountingWriter& out() const { return out_; }

 private:
  struct Form {
    char open[11];
    std::uint8_t open_len;
    char close[4];
    std::uint8_t close_len;
  };
  static_assert(sizeof(Form::open) <= CountingWriter::kSlack &&
                sizeof(Form::close) <= CountingWriter::kSlack);

  // The forms of whole events by kind, in the order of EventKind.
  static constexpr std::array<Form, 10> kWholeForms = {{
      {"<", 1, ">", 1},            // start tag
      {"</", 2, ">", 1},           // end tag
      {"<", 1, "/>", 2},           // empty-element tag
      {"", 0, "", 0},              // text
      {"<![CDATA[", 9, "]]>", 3},  // CDATA section
      {"<!--", 4, "-->", 3},       // comment
      {"<?", 2, "?>", 2},          // declaration
      {"<?", 2, "?>", 2},          // processing instruction
      {"<!DOCTYPE ", 10, ">", 1},  // DOCTYPE
      {"", 0, "", 0},              // end of input
  }};
  // The forms by kind and piece (kind * 4 + piece): a piece gets the delimiters it stands
  // next to, so that choosing them costs the hot path nothing.
  static constexpr std::array<Form, 40> kForms = [] {
    std::array<Form, 40> forms{};
    for (std::size_t kind = 0; kind < kWholeForms.size(); ++kind) {
      for (std::size_t piece = 0; piece < 4; ++piece) {
        Form& form = forms[kind * 4 + piece];
        form = kWholeForms[kind];
        if ((piece & static_cast<std::size_t>(Piece::kFirst)) == 0) form.open_len = 0;
        if ((piece & static_cast<std::size_t>(Piece::kLast)) == 0) form.close_len = 0;
      }
    }
    return forms;
  }();
  static const Form& form_of(const EventView& event) {
    return kForms[static_cast<std::size_t>(event.kind) * 4 + static_cast<std::size_t>(event.piece)];
  }

  [[nodiscard]] base::IoResult<void> write_event_slow(const EventView& event);

  CountingWriter out_;
};

}  // namespace splitter
