// The XML events that the split engine reads and writes: a kind and the content bytes exactly
// as they stand in the input. Views borrow their bytes. No parsing here.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace splitter
