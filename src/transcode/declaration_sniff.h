// Finds the encoding label that an input's XML declaration names, on raw bytes before any
// decoding. A byte scan for the word "encoding", not an XML parse; labels are not resolved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace transcode {

// The first label found in the first 512 bytes of `head`: the quoted text after the word
// "encoding" (ASCII letters in any case), blanks and "=", as UTF-8 with U+FFFD for invalid
// bytes; none when no complete, non-empty label lies inside those bytes.
std::optional<std::string> sniff_declared_encoding(std::string_view head);

// Whether `head` declares a label other than "utf-8" (compared ASCII case-insensitively,
// exactly 5 bytes); false when it declares none.
bool declares_non_utf8(std::string_view head);

}  // namespace transcode
