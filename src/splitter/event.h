// The XML events that the split engine reads and writes: a kind and the content bytes exactly
// as they stand in the input. Views borrow their bytes; `Event` owns a copy. No parsing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace splitter {

enum class EventKind : std::uint8_t {
  kStartTag,               // content: name and attributes between "<" and ">"
  kEndTag,                 // content: the element name
  kEmptyTag,               // content: name and attributes between "<" and "/>"
  kText,                   // content: the raw characters, references unexpanded
  kCData,                  // content: between "<![CDATA[" and "]]>"
  kComment,                // content: between "<!--" and "-->"
  kDeclaration,            // content: between "<?" and "?>", beginning with "xml"
  kProcessingInstruction,  // content: between "<?" and "?>"
  kDoctype,                // content: after "<!DOCTYPE" and the white space after it, up to ">"
  kEndOfInput,             // content: empty
};

// One event whose content is borrowed; the lender says how long it stays valid.
struct EventView {
  EventKind kind = EventKind::kEndOfInput;
  std::string_view content;
  // Length of the element name at the front of `content` (tags only; the whole content for
  // an end tag, 0 for the other kinds).
  std::size_t name_len = 0;

  [[nodiscard]] std::string_view name() const { return content.substr(0, name_len); }
};

// One event that owns its content, for events kept beyond the next read.
struct Event {
  EventKind kind = EventKind::kEndOfInput;
  std::string content;
  std::size_t name_len = 0;

  Event() = default;
  explicit Event(EventView v) : kind(v.kind), content(v.content), name_len(v.name_len) {}

  // Makes this event a copy of `v`, reusing the storage it already holds.
  void assign(EventView v) {
    kind = v.kind;
    content.assign(v.content);
    name_len = v.name_len;
  }

  [[nodiscard]] std::string_view name() const {
    return std::string_view(content).substr(0, name_len);
  }
  // Borrows this event's content; valid while the event is neither changed nor destroyed.
  [[nodiscard]] EventView view() const { return {kind, content, name_len}; }
};

}  // namespace splitter
