// A lenient, non-validating streaming XML pull reader over UTF-8 bytes. It delivers every
// event with its content exactly as written (references unexpanded, white space kept) and
// checks only what the split needs: markup boundaries and the nesting of end tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "splitter/bytes.h"
#include "splitter/event.h"

namespace splitter {

class XmlReader {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  // Smallest buffer that the markup lookahead fits into.
  static constexpr std::size_t kMinBufferSize = 16;

  // Reads from `source` through a buffer of `buffer_size` bytes (at least kMinBufferSize;
  // smaller sizes only serve tests that move the refill points).
  explicit XmlReader(std::unique_ptr<base::ByteReader> source,
                     std::size_t buffer_size = kBufferSize);

  // Reads the next event. Its content view is valid until the next call or until `buf`
  // changes; `buf` holds the content of a token that spans a refill of the reader's buffer
  // and is emptied first. After the end of input every call returns kEndOfInput again.
  // The error is the reader's message: malformed or cut-off markup, a mismatched or stray
  // end tag (with the byte offset in the stream), or "I/O error: " and the source's message.
  [[nodiscard]] base::Result<EventView> read_event(std::vector<char>& buf);

  // read_event for the hot loop: reads the next event into event() and returns true, or
  // returns false with the message in error(). Reading the event in place, field by field,
  // spares the per-event copy of a returned value (measured: a stall on every event).
  [[nodiscard]] bool advance(std::vector<char>& buf);
  // The event read last; its view is valid as read_event's is.
  [[nodiscard]] const EventView& event() const { return event_; }
  // The reader's error once advance() returned false.
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // Appends what the source has, up to a full buffer; false when nothing was added.
  [[nodiscard]] bool fill();
  // For a scanner that has consumed every valid byte: keeps the token's bytes in `buf` when
  // collecting, then refills from the buffer's start; false when the source has nothing more.
  [[nodiscard]] bool more(std::vector<char>& buf);
  // Makes the first bytes of the markup at pos_ contiguous, so that it can be classified;
  // called when fewer than the lookahead are left and the source may have more.
  void ensure_lookahead();
  // The content of the token that ends at `end` (minus `trim` bytes of its closing marks).
  [[nodiscard]] std::string_view finish(std::vector<char>& buf, std::size_t end, std::size_t trim);
  // finish() for a token that began before the last refill.
  [[nodiscard]] std::string_view finish_spilled(std::vector<char>& buf, std::size_t end,
                                                std::size_t trim);
  // The byte `back` places before `end` in the token so far, or '\0' before its start.
  [[nodiscard]] char byte_before(const std::vector<char>& buf, std::size_t end,
                                 std::size_t back) const;
  // Makes the arguments the current event; returns true.
  bool emit(EventKind kind, std::string_view content, std::size_t name_len);
  // Records `message` as this reader's error, which every later read returns again; false.
  bool fail(std::string message);
  // The error for markup that the end of input cut off (or the source's I/O error); false.
  bool cut_off(std::string_view what);

  [[nodiscard]] bool read_text(std::vector<char>& buf);
  [[nodiscard]] bool read_start_tag(std::vector<char>& buf);
  [[nodiscard]] bool read_end_tag(std::vector<char>& buf);
  [[nodiscard]] bool end_tag_checked(std::string_view name);
  [[nodiscard]] bool read_delimited(std::vector<char>& buf, EventKind kind, std::size_t open_len,
                                    char mark, std::size_t marks, std::string_view what);
  [[nodiscard]] bool read_doctype(std::vector<char>& buf);

  std::unique_ptr<base::ByteReader> source_;
  std::unique_ptr<char[]> data_;
  std::size_t cap_;
  std::size_t pos_ = 0;      // next unread byte
  std::size_t end_ = 0;      // end of the valid bytes
  std::size_t tok_ = 0;      // start of the token bytes not yet copied into the caller's buffer
  bool collecting_ = false;  // a refill first copies [tok_, end_) into the caller's buffer
  bool exhausted_ = false;   // the source has nothing more (end of input or an I/O error)
  std::uint64_t base_ = 0;   // stream offset of data_[0]
  std::uint64_t start_ = 0;  // stream offset of the current event's first byte
  std::string io_error_;     // the source's message once it failed
  std::string error_;        // this reader's error once it reported one
  EventView event_;          // the event read last
  // Names of the open elements, back to back, and where each one ends.
  ByteStack names_;
  std::vector<std::size_t> name_ends_;
};

}  // namespace splitter
