// The XML events that the split engine reads and writes: a kind and the content bytes exactly
// as they stand in the input, whole or as one piece of a longer token. Views borrow their
// bytes. No parsing here.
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

// Which delimiters of its token an event's content stands between. A token longer than the
// reader's buffer arrives as several events of one kind, its pieces: the first piece, middle
// pieces and the last piece, whose contents in order are the token's content. A tag's pieces
// are start tags until the last one, which says whether the tag was an empty-element tag; a
// tag's first piece holds the whole element name. A token that fits arrives whole.
enum class Piece : std::uint8_t {
  kMiddle = 0,
  kFirst = 1,  // the token's opening delimiter comes before this content
  kLast = 2,   // the token's closing delimiter follows this content
  kWhole = 3,  // both
};

// One event whose content is borrowed; the lender says how long it stays valid.
struct EventView {
  EventKind kind = EventKind::kEndOfInput;
  std::string_view content;
  // Length of the element name at the front of `content` (the first piece of a tag; the
  // whole content for an end tag, 0 otherwise).
  std::size_t name_len = 0;
  Piece piece = Piece::kWhole;

  [[nodiscard]] std::string_view name() const { return content.substr(0, name_len); }
  [[nodiscard]] bool first() const { return (static_cast<unsigned>(piece) & 1) != 0; }
  [[nodiscard]] bool last() const { return (static_cast<unsigned>(piece) & 2) != 0; }
};

}  // namespace splitter
