// Byte predicates and case folding for the ASCII range, shared by the XML reader, the label
// lookup and the page's address checks. Bytes above 0x7F are never letters or white space here.
#pragma once

#include <algorithm>
#include <string_view>

namespace base {

// XML's white space (the production S): space, tab, carriage return, line feed.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding standard's ASCII white space: tab, line feed, form feed, carriage return,
// space; not the vertical tab.
constexpr bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` are equal once ASCII letters are folded to lower case.
constexpr bool equals_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace base
