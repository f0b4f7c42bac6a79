// A lenient, non-validating streaming XML pull reader over UTF-8 bytes. It delivers every
// event with its content exactly as written (references unexpanded, white space kept) and
// checks only what the split needs: markup boundaries and the nesting of end tags.
#pragma once

#include <atomic>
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
#include "splitter/name_stack.h"

namespace splitter {

class XmlReader {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  // Smallest buffer that the markup lookahead fits into.
  static constexpr std::size_t kMinBufferSize = 16;
  // Longest element name read, in bytes: a longer one is refused, as common XML parsers
  // refuse one unless told otherwise, so that a name never costs more than this.
  static constexpr std::size_t kMaxNameBytes = 50'000;
  // Longest XML declaration, from "<?" to "?>": the size of the head on which the encoding
  // is decided, which a declaration at the start of the input must end inside.
  static constexpr std::size_t kMaxDeclarationBytes = 1'048'576;
  // The error of a read that `stop` ended (stop_when).
  static constexpr std::string_view kStopped = "读取已中止";

  // Reads from `source` through a buffer of `buffer_size` bytes (at least kMinBufferSize;
  // smaller sizes only serve tests that move the refill points).
  explicit XmlReader(std::unique_ptr<base::ByteReader> source,
                     std::size_t buffer_size = kBufferSize);

  // Reads the next event: a whole token, or the next piece of a token that does not fit into
  // the buffer (event.h); text, CDATA sections, comments, processing instructions, DOCTYPEs
  // and the attributes of tags come in pieces of at most the buffer's size. The content view
  // is valid until the next call or until `buf` changes. `buf` holds what the buffer cannot:
  // an element name or XML declaration longer than the buffer, and the first piece of a tag
  // with such a name; it is emptied first. After the end of input every call returns
  // kEndOfInput again. The error is the reader's message, in Chinese with the line and
  // column where the markup at fault begins: malformed or cut-off markup, a mismatched end
  // tag (naming the expected and the found element) or a stray one, an element name longer
  // than kMaxNameBytes or a declaration longer than kMaxDeclarationBytes; "I/O error: " and
  // the source's message as it is; or kStopped.
  [[nodiscard]] base::Result<EventView> read_event(std::vector<char>& buf);

  // read_event for the hot loop: reads the next event into event() and returns true, or
  // returns false with the message in error(). Reading the event in place, field by field,
  // spares the per-event copy of a returned value (measured: a stall on every event).
  [[nodiscard]] bool advance(std::vector<char>& buf);
  // The event read last; its view is valid as read_event's is.
  [[nodiscard]] const EventView& event() const { return event_; }
  // The reader's error once advance() returned false.
  [[nodiscard]] const std::string& error() const { return error_; }

  // Makes the reads check `stop`, which must outlive the reader, where a token delivers
  // nothing for a whole buffer (the white space after an end tag's name or after a DOCTYPE's
  // keyword): once it is set, such a read fails with kStopped instead of reading on.
  void stop_when(const std::atomic<bool>& stop) { stop_ = &stop; }

  // What skim() read: the tokens' bytes exactly as they stand in the input, valid until the
  // next call; how many children of the outermost element ended in them, and how many bytes
  // of the run come up to the end of the last one; and the fewest elements that were open at
  // any point of the run.
  struct Run {
    std::string_view bytes;
    std::size_t children_ended = 0;
    std::size_t last_child_end = 0;
    std::size_t low = 0;
  };
  // Reads on over the whole tokens in the buffer that need no event of their own: text, start
  // and empty-element tags, and end tags "</name>" of the open element, within the outermost
  // element. It stops before the first other token (comments, CDATA sections, PIs, an end
  // tag with white space, a mismatched one, the outermost element's own or one after which
  // the names must come back from the name stack's file, a tag whose name is longer than
  // kMaxNameBytes), before a token that does not lie whole in the buffer, and before the
  // token that would make the run longer than `fit` bytes or would end a child of the
  // outermost element at a run length of `child_room` bytes or more. advance() then reads
  // that token as it would have anyway: the buffer is refilled at the same points, and the
  // open elements are the same.
  [[nodiscard]] Run skim(std::size_t fit, std::uint64_t child_room);
  // Elements open now, and the name of the innermost one (while depth() > 0; valid until
  // the next read or skim).
  [[nodiscard]] std::size_t depth() const { return names_.depth(); }
  [[nodiscard]] std::string_view innermost_name() const { return names_.innermost(); }

 private:
  // What the next read does: read a new token, deliver the next piece of the text, tag,
  // delimited token or DOCTYPE in hand, or return the error again.
  enum class Next : std::uint8_t { kToken, kText, kTag, kDelimited, kDoctype, kError };
  // What a streaming scanner does at the end of the valid bytes.
  enum class Step : std::uint8_t {
    kPiece,  // the token filled the buffer: a piece of it is the current event
    kMore,   // the buffer was refilled behind the token's bytes
    kEnd,    // the source has nothing more
  };
  // A place in the decoded text: lines and characters (code points) before it on its line,
  // both from 0.
  struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
  };
  // What the DOCTYPE scanner has seen so far of the token in hand.
  struct DoctypeScan {
    std::uint32_t recent = 0;  // the last four bytes, for the comment and PI delimiters
    std::size_t level = 0;     // depth of "[" brackets
    char quote = 0;            // the quote of the literal it is in
    bool in_comment = false;
    bool in_pi = false;
  };

  // Appends what the source has, up to a full buffer; false when nothing was added.
  [[nodiscard]] bool fill();
  // Drops the first `n` bytes of the buffer, all of them read, counting their lines.
  void discard(std::size_t n);
  // The place after the `n` bytes at `p` that begin at `from`.
  [[nodiscard]] static Place moved(Place from, const char* p, std::size_t n);
  // "第 L 行第 C 列" (from 1) for the current token's first byte, for the messages.
  [[nodiscard]] std::string where() const;
  // For a scanner that has consumed every valid byte of the token that begins at tok_, at
  // `p`: moves the token's bytes to the buffer's front (or, when they fill it and the token
  // is collected, into `buf`) and refills; `p` follows the bytes. False when the source has
  // nothing more.
  [[nodiscard]] bool more(std::vector<char>& buf, std::size_t& p);
  // more() for a streamed token: when the token fills the buffer, delivers its bytes but
  // the last `keep` (which the closing delimiter may still need) as its next piece instead.
  [[nodiscard]] Step step(std::vector<char>& buf, EventKind kind, std::size_t& p, std::size_t keep);
  // Makes the first bytes of the markup at pos_ contiguous, so that it can be classified;
  // called when fewer than the lookahead are left and the source may have more.
  void ensure_lookahead();
  // The token's bytes from tok_ to `end` minus `trim` bytes of its closing marks, behind
  // what `buf` holds of it.
  [[nodiscard]] std::string_view piece(std::vector<char>& buf, std::size_t end,
                                       std::size_t trim = 0);
  // The byte `back` places before `end` in the token so far, or '\0' before its start.
  [[nodiscard]] char byte_before(const std::vector<char>& buf, std::size_t end,
                                 std::size_t back) const;
  // Makes a whole token the current event; returns true.
  bool emit(EventKind kind, std::string_view content, std::size_t name_len);
  // Makes the last piece of the token in hand (or the whole token) the current event.
  bool finish(EventKind kind, std::string_view content, std::size_t name_len);
  // Records `message` as this reader's error, which every later read returns again; false.
  bool fail(std::string message);
  // The error for markup that the end of input cut off (or the source's I/O error); false.
  // `what` names the markup; a name that begins with a Latin word begins with a blank, as
  // the message puts it after Chinese text.
  bool cut_off(std::string_view what);
  // How the character at `p`, where another was expected, is named in a message; may refill.
  [[nodiscard]] std::string found_at(std::size_t p);
  // Opens an element of name `name`, or drops the innermost open one's name; false when the
  // name stack failed, which is then this reader's error.
  [[nodiscard]] bool push_name(std::string_view name);
  [[nodiscard]] bool pop_name();
  // Whether the declaration being collected is longer than kMaxDeclarationBytes once it
  // reaches the buffer's byte at `end`; then its error is recorded.
  [[nodiscard]] bool declaration_too_long(const std::vector<char>& buf, std::size_t end);
  // Skips the white space from `p` on, refilling as it ends the buffer, in the markup that
  // `what` names; false (the error recorded) when the input or the stop flag ends it first.
  [[nodiscard]] bool skip_space(std::vector<char>& buf, std::size_t& p, std::string_view what);
  // The error for an element name longer than kMaxNameBytes in the tag that `what` names.
  bool name_too_long(std::string_view what);
  // Whether the stop flag is set.
  [[nodiscard]] bool stopped() const {
    return stop_ != nullptr && stop_->load(std::memory_order_relaxed);
  }
  // Goes on with the token whose last piece is still to come, or fails again.
  [[nodiscard]] bool resume(std::vector<char>& buf);

  [[nodiscard]] bool read_text(std::vector<char>& buf);
  [[nodiscard]] bool scan_text(std::vector<char>& buf, std::size_t p);
  [[nodiscard]] bool read_start_tag(std::vector<char>& buf);
  [[nodiscard]] bool scan_tag(std::vector<char>& buf, std::size_t p);
  [[nodiscard]] bool read_end_tag(std::vector<char>& buf);
  [[nodiscard]] bool end_tag_checked(std::string_view name);
  [[nodiscard]] bool read_delimited(std::vector<char>& buf, EventKind kind, std::size_t open_len,
                                    char mark, std::size_t marks, std::string_view what);
  [[nodiscard]] bool scan_delimited(std::vector<char>& buf, std::size_t p);
  [[nodiscard]] bool read_doctype(std::vector<char>& buf);
  [[nodiscard]] bool scan_doctype(std::vector<char>& buf, std::size_t p);

  std::unique_ptr<base::ByteReader> source_;
  std::unique_ptr<char[]> data_;
  std::size_t cap_;
  std::size_t pos_ = 0;      // next unread byte
  std::size_t end_ = 0;      // end of the valid bytes
  std::size_t tok_ = 0;      // start of the token's bytes not yet delivered or copied
  bool collecting_ = false;  // a token that fills the buffer is copied into the caller's buffer
  bool exhausted_ = false;   // the source has nothing more (end of input or an I/O error)
  // kFirst until a piece of the token in hand has been delivered, then kMiddle.
  Piece opening_ = Piece::kFirst;
  Next next_ = Next::kToken;
  std::uint64_t base_ = 0;   // stream offset of data_[0]
  std::uint64_t start_ = 0;  // stream offset of the current token's first byte
  Place here_;               // the place of data_[0]
  Place start_place_;        // the place of start_ once that byte has left the buffer
  // The token in hand: its kind and closing marks (delimited tokens), the length of its
  // element name and the quote it is in (tags), what the DOCTYPE scanner has seen.
  EventKind kind_ = EventKind::kText;
  char mark_ = 0;
  std::size_t marks_ = 0;
  std::string_view what_;
  std::size_t name_len_ = 0;
  char quote_ = 0;
  DoctypeScan doctype_;
  const std::atomic<bool>* stop_ = nullptr;
  std::string io_error_;  // the source's message once it failed
  std::string error_;     // this reader's error once it reported one
  EventView event_;       // the event read last
  NameStack names_;       // names of the open elements
};

}  // namespace splitter
