#include "splitter/xml_reader.h"

#include <fmt/format.h>

#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "splitter/bytes.h"
#include "splitter/xml_bytes.h"

namespace splitter {
namespace {

// Longest markup opener that is classified before its token is scanned: "<![CDATA[".
constexpr std::size_t kLookahead = 9;

constexpr std::string_view kDoctype = "DOCTYPE";
constexpr std::string_view kCData = "[CDATA[";

// How the character at the front of `rest` (where one was expected that is not there) is
// named in a message.
std::string describe(std::string_view rest) {
  switch (rest.front()) {
    case ' ':
      return "空格";
    case '\t':
      return "制表符";
    case '\r':
    case '\n':
      return "换行符";
    default:
      break;
  }
  const base::Utf8Char c = base::decode_utf8_at(rest, 0);
  if (c.cp == base::kInvalidCodePoint || c.cp < 0x20 || c.cp == 0x7F) {
    return fmt::format("字节 0x{:02X}", static_cast<unsigned char>(rest.front()));
  }
  return fmt::format("“{}”", rest.substr(0, c.len));
}

// Line feeds in [p, p + n).
std::uint64_t count_newlines(const char* p, std::size_t n) {
  return count_bytes<kLineFeedBytes>(p, n);
}

// Characters that begin in [p, p + n): the bytes that are not UTF-8 continuation bytes.
std::uint64_t count_characters(const char* p, std::size_t n) {
  return n - count_bytes<kContinuationBytes>(p, n);
}

// The bytes that skim() places right behind the valid ones, so that each of its searches
// ends there at the latest and needs no bounds check per step: a search for "<" stops at
// the first, one for a name's end or a tag's ">" at the second, one for a quote at the
// third or fourth. What a search finds at or past the end is not found.
constexpr char kStops[] = {'<', '>', '"', '\''};

// Each search's set holds its stop.
static_assert(kTextEndBytes.contains(kStops[0]) && kSkimNameEndBytes.contains(kStops[1]) &&
              kTagStopBytes.contains(kStops[1]) && kTagStopBytes.contains(kStops[2]) &&
              kTagStopBytes.contains(kStops[3]));

// The ">" that closes a start tag's attributes from `p` on, past quoted values, or nullptr
// when the valid bytes end first.
inline const char* find_tag_close(const char* p, const char* end) {
  for (;;) {
    p = find_first(p, lanes_in<kTagStopBytes>);
    if (p >= end) return nullptr;
    if (*p == '>') return p;
    const char quote = *p;
    p = find_byte(p + 1, quote);
    if (p >= end) return nullptr;
    ++p;
  }
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that they do not complete: a
// piece of text ends before them, so that every piece is checked as whole characters.
std::size_t incomplete_utf8_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) != 0x80) return base::utf8_sequence_length(b) > back ? back : 0;
  }
  return 0;
}

// How many bytes at the end of `bytes` are `mark`, up to `marks`.
std::size_t trailing_marks(std::string_view bytes, char mark, std::size_t marks) {
  std::size_t n = 0;
  while (n < marks && n < bytes.size() && bytes[bytes.size() - 1 - n] == mark) ++n;
  return n;
}

}  // namespace

static_assert(XmlReader::kMaxNameBytes <= NameStack::kMaxName);

// The buffer is followed by this many bytes, for kStops and the 16-byte loads that reach
// them from a valid byte.
constexpr std::size_t kLoadSlack = sizeof kStops + 16;

XmlReader::XmlReader(std::unique_ptr<base::ByteReader> source, std::size_t buffer_size)
    : source_(std::move(source)),
      data_(std::make_unique<char[]>(buffer_size + kLoadSlack)),
      cap_(buffer_size) {
  assert(buffer_size >= kMinBufferSize);
}

bool XmlReader::fill() {
  const std::size_t before = end_;
  while (end_ < cap_ && !exhausted_) {
    auto n = source_->read({data_.get() + end_, cap_ - end_});
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      io_error_ = std::move(n.error().message);
      exhausted_ = true;
    } else if (*n == 0) {
      exhausted_ = true;
    } else {
      end_ += *n;
    }
  }
  return end_ > before;
}

// Lines are counted once per block that leaves the buffer, so that a message can name the
// place of a token however long ago its first byte was read; nothing is counted per event.
void XmlReader::discard(std::size_t n) {
  std::size_t counted = 0;
  if (start_ >= base_ && start_ - base_ < n) {
    counted = static_cast<std::size_t>(start_ - base_);
    start_place_ = here_ = moved(here_, data_.get(), counted);
  }
  here_ = moved(here_, data_.get() + counted, n - counted);
  std::memmove(data_.get(), data_.get() + n, end_ - n);
  base_ += n;
  end_ -= n;
}

bool XmlReader::more(std::vector<char>& buf, std::size_t& p) {
  if (exhausted_) return false;
  // The source fills the buffer whenever it can, so a token that begins at its front fills
  // it: only a collected token is copied out; a streamed one was delivered as a piece.
  assert(tok_ > 0 || collecting_);
  if (tok_ == 0) {
    buf.insert(buf.end(), data_.get(), data_.get() + end_);
    tok_ = end_;
  }
  discard(tok_);
  p -= tok_;
  pos_ = tok_ = 0;
  return fill();
}

XmlReader::Step XmlReader::step(std::vector<char>& buf, EventKind kind, std::size_t& p,
                                std::size_t keep) {
  if (exhausted_) return Step::kEnd;
  if (tok_ > 0) return more(buf, p) ? Step::kMore : Step::kEnd;
  const std::size_t cut = end_ - keep;
  event_.kind = kind;
  event_.content = piece(buf, cut);
  event_.name_len = kind == EventKind::kStartTag && opening_ == Piece::kFirst ? name_len_ : 0;
  event_.piece = opening_;
  opening_ = Piece::kMiddle;
  pos_ = cut;
  return Step::kPiece;
}

void XmlReader::ensure_lookahead() {
  discard(pos_);
  pos_ = 0;
  (void)fill();
}

inline std::string_view XmlReader::piece(std::vector<char>& buf, std::size_t end,
                                         std::size_t trim) {
  if (buf.empty()) [[likely]]
    return {data_.get() + tok_, end - tok_ - trim};
  buf.insert(buf.end(), data_.get() + tok_, data_.get() + end);
  buf.resize(buf.size() - trim);
  return {buf.data(), buf.size()};
}

char XmlReader::byte_before(const std::vector<char>& buf, std::size_t end, std::size_t back) const {
  const std::size_t here = end - tok_;
  if (back <= here) return data_[end - back];
  if (back - here > buf.size()) return '\0';
  return buf[buf.size() - (back - here)];
}

XmlReader::Place XmlReader::moved(Place from, const char* p, std::size_t n) {
  const std::uint64_t newlines = count_newlines(p, n);
  if (newlines == 0) return {from.line, from.column + count_characters(p, n)};
  std::size_t line_start = n;
  while (p[line_start - 1] != '\n') --line_start;
  return {from.line + newlines, count_characters(p + line_start, n - line_start)};
}

std::string XmlReader::found_at(std::size_t p) {
  // The character may go on past the buffer: it is named whole, as at any other refill point.
  if (end_ - p < 4 && !exhausted_) {
    discard(p);
    pos_ = tok_ = 0;
    p = 0;
    (void)fill();
  }
  return describe({data_.get() + p, end_ - p});
}

std::string XmlReader::where() const {
  const Place at = start_ >= base_ ? moved(here_, data_.get(), start_ - base_) : start_place_;
  return fmt::format("第 {} 行第 {} 列", at.line + 1, at.column + 1);
}

bool XmlReader::fail(std::string message) {
  error_ = std::move(message);
  next_ = Next::kError;
  return false;
}

bool XmlReader::emit(EventKind kind, std::string_view content, std::size_t name_len) {
  event_.kind = kind;
  event_.content = content;
  event_.name_len = name_len;
  event_.piece = Piece::kWhole;
  return true;
}

inline bool XmlReader::finish(EventKind kind, std::string_view content, std::size_t name_len) {
  event_.kind = kind;
  event_.content = content;
  event_.name_len = opening_ == Piece::kFirst ? name_len : 0;
  event_.piece =
      static_cast<Piece>(static_cast<unsigned>(opening_) | static_cast<unsigned>(Piece::kLast));
  next_ = Next::kToken;
  return true;
}

bool XmlReader::cut_off(std::string_view what) {
  if (!io_error_.empty()) return fail("I/O error: " + io_error_);
  return fail(fmt::format("{}的{}直到文件结尾仍未结束", where(), what));
}

bool XmlReader::push_name(std::string_view name) {
  if (names_.push(name)) [[likely]]
    return true;
  return fail("I/O error: " + names_.error());
}

bool XmlReader::pop_name() {
  if (names_.pop()) [[likely]]
    return true;
  return fail("I/O error: " + names_.error());
}

bool XmlReader::declaration_too_long(const std::vector<char>& buf, std::size_t end) {
  // "<?", what `buf` holds of the content, and the bytes in the buffer up to `end`.
  if (2 + buf.size() + (end - tok_) <= kMaxDeclarationBytes) return false;
  return !fail(fmt::format("{}的 XML 声明超过 {} 字节的上限", where(), kMaxDeclarationBytes));
}

bool XmlReader::skip_space(std::vector<char>& buf, std::size_t& p, std::string_view what) {
  for (;;) {
    while (p < end_ && has_class(data_[p], kSpace)) ++p;
    if (p < end_) return true;
    // Nothing is delivered however long the white space is, so the stop flag is read here.
    if (stopped()) return fail(std::string(kStopped));
    tok_ = end_;
    if (!more(buf, p)) return cut_off(what);
  }
}

bool XmlReader::name_too_long(std::string_view what) {
  return fail(fmt::format("{}的{}中的元素名超过 {} 字节的上限", where(), what, kMaxNameBytes));
}

base::Result<EventView> XmlReader::read_event(std::vector<char>& buf) {
  if (!advance(buf)) return std::unexpected(error_);
  return event_;
}

bool XmlReader::advance(std::vector<char>& buf) {
  buf.clear();
  if (next_ != Next::kToken) [[unlikely]]
    return resume(buf);
  if (pos_ == end_) {
    if (!exhausted_) {
      discard(end_);
      pos_ = 0;
      (void)fill();
    }
    if (pos_ == end_) {
      if (!io_error_.empty()) return fail("I/O error: " + io_error_);
      return emit(EventKind::kEndOfInput, {}, 0);
    }
  }
  if (data_[pos_] != '<') return read_text(buf);
  if (end_ - pos_ < kLookahead && !exhausted_) [[unlikely]]
    ensure_lookahead();
  start_ = base_ + pos_;
  const std::string_view head(data_.get() + pos_, std::min(end_ - pos_, kLookahead));
  if (head.size() < 2) return cut_off("标记");
  switch (head[1]) {
    case '/':
      return read_end_tag(buf);
    case '?': {
      // "<?xml" and white space open the declaration; "<?xml-stylesheet" and the like are
      // processing instructions.
      if (head.size() >= 6 && head.substr(2, 3) == "xml" && base::is_xml_space(head[5])) {
        return read_delimited(buf, EventKind::kDeclaration, 2, '?', 1, " XML 声明");
      }
      return read_delimited(buf, EventKind::kProcessingInstruction, 2, '?', 1, "处理指令");
    }
    case '!': {
      const std::string_view rest = head.substr(2);
      if (rest.starts_with("--")) {
        return read_delimited(buf, EventKind::kComment, 4, '-', 2, "注释");
      }
      if (rest.size() >= kCData.size() && rest.substr(0, kCData.size()) == kCData) {
        return read_delimited(buf, EventKind::kCData, 9, ']', 2, " CDATA 段");
      }
      if (rest.size() >= kDoctype.size() &&
          base::equals_ascii_folded(rest.substr(0, kDoctype.size()), kDoctype)) {
        return read_doctype(buf);
      }
      if (exhausted_ && rest.size() < kDoctype.size() &&
          (std::string_view("--").starts_with(rest) || kCData.starts_with(rest) ||
           base::equals_ascii_folded(rest, kDoctype.substr(0, rest.size())))) {
        return cut_off("标记");
      }
      return fail(
          fmt::format("{}的标记无法识别：“<!” 之后应为注释、CDATA 段或 DOCTYPE 声明", where()));
    }
    default:
      return read_start_tag(buf);
  }
}

XmlReader::Run XmlReader::skim(std::size_t fit, std::uint64_t child_room) {
  Run run{{}, 0, 0, names_.depth()};
  if (next_ != Next::kToken || names_.empty()) return run;
  const char* const from = data_.get() + pos_;
  const char* const end = data_.get() + end_;
  // A token may end at `fit_end` at most, a child of the outermost element before
  // `child_end`.
  const char* const fit_end = from + std::min<std::size_t>(fit, end_ - pos_);
  const char* const child_end =
      child_room > end_ - pos_ ? end + 1 : from + static_cast<std::size_t>(child_room);
  const char* p = from;        // the next token
  const char* last = nullptr;  // the first byte of the last token taken
  // The elements opened in this run, by their names where they stand in the buffer, which
  // stays put until the run ends; they go onto the name stack then.
  struct Open {
    const char* name;
    std::size_t len;
  };
  std::memcpy(data_.get() + end_, kStops, sizeof kStops);
  std::array<Open, 32> opened;
  std::size_t in_run = 0;
  // A token is taken by moving `p` behind it, once the checks below have let it through.
  for (;;) {
    if (p < end && *p != '<') {
      // Text that runs to the buffer's end is left to advance(), which streams it.
      const char* lt = find_first(p, lanes_in<kTextEndBytes>);
      if (lt >= end || lt > fit_end) break;
      last = p;
      p = lt;
    }
    // advance() refills before markup that has fewer bytes left than its lookahead.
    if (end - p < static_cast<std::ptrdiff_t>(kLookahead)) break;
    const std::size_t open = names_.depth() + in_run;
    if (p[1] == '/') {
      if (open < 2) break;  // the outermost element's own end tag
      const char* name = p + 2;
      const std::string_view expected =
          in_run > 0 ? std::string_view(opened[in_run - 1].name, opened[in_run - 1].len)
                     : names_.innermost();
      const std::size_t n = expected.size();
      if (end - name <= static_cast<std::ptrdiff_t>(n) || name[n] != '>' ||
          !equal_bytes(name, expected.data(), n)) {
        break;
      }
      const char* after = name + n + 1;
      if (after > fit_end) break;
      if (open == 2) {
        if (after >= child_end) break;
        ++run.children_ended;
        run.last_child_end = static_cast<std::size_t>(after - from);
      }
      if (in_run > 0) {
        --in_run;
      } else {
        // A name that would come back from the stack's file is left to advance().
        if (!names_.pop_is_in_memory()) break;
        (void)names_.pop();
        run.low = std::min(run.low, names_.depth());
      }
      last = p;
      p = after;
      continue;
    }
    if (p[1] == '!' || p[1] == '?') break;
    const char* name = p + 1;
    const char* name_end = find_first(name, lanes_in<kSkimNameEndBytes>);
    if (name_end >= end || name_end == name ||
        name_end - name > static_cast<std::ptrdiff_t>(kMaxNameBytes)) {
      break;
    }
    // The search stops at every control byte; one that does not end the name as advance()
    // reads it leaves the tag to advance().
    if (byte_in<kControlBytes>(*name_end) && !has_class(*name_end, kStartNameEnd)) break;
    const char* close = *name_end == '>' ? name_end : find_tag_close(name_end, end);
    if (close == nullptr) break;
    const char* after = close + 1;
    if (after > fit_end) break;
    // As read_start_tag decides: "/" just before the ">" makes an empty-element tag.
    if (close[-1] == '/') {
      if (open == 1) {
        if (after >= child_end) break;
        ++run.children_ended;
        run.last_child_end = static_cast<std::size_t>(after - from);
      }
    } else {
      if (in_run == opened.size()) break;
      opened[in_run++] = {name, static_cast<std::size_t>(name_end - name)};
    }
    last = p;
    p = after;
  }
  for (std::size_t i = 0; i < in_run; ++i) {
    // A failure is the next read's error; the run's bytes are as read.
    if (!push_name({opened[i].name, opened[i].len})) break;
  }
  pos_ = static_cast<std::size_t>(p - data_.get());
  if (last != nullptr) start_ = base_ + static_cast<std::size_t>(last - data_.get());
  run.bytes = {from, static_cast<std::size_t>(p - from)};
  return run;
}

bool XmlReader::resume(std::vector<char>& buf) {
  // A scan that delivered a piece stopped at the end of the valid bytes; the bytes kept back
  // from that piece lead the next one.
  tok_ = pos_;
  switch (next_) {
    case Next::kText:
      return scan_text(buf, end_);
    case Next::kTag:
      return scan_tag(buf, end_);
    case Next::kDelimited:
      return scan_delimited(buf, end_);
    case Next::kDoctype:
      return scan_doctype(buf, end_);
    case Next::kToken:
    case Next::kError:
      break;
  }
  return false;
}

bool XmlReader::read_text(std::vector<char>& buf) {
  start_ = base_ + pos_;
  tok_ = pos_;
  // The usual text ends in the buffer.
  if (const void* hit = std::memchr(data_.get() + pos_, sole_byte(kTextEndBytes), end_ - pos_)) {
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
    pos_ = q;
    return emit(EventKind::kText, {data_.get() + tok_, q - tok_}, 0);
  }
  opening_ = Piece::kFirst;
  return scan_text(buf, end_);
}

bool XmlReader::scan_text(std::vector<char>& buf, std::size_t p) {
  for (;;) {
    if (const void* hit = std::memchr(data_.get() + p, sole_byte(kTextEndBytes), end_ - p)) {
      const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
      pos_ = q;
      return finish(EventKind::kText, {data_.get() + tok_, q - tok_}, 0);
    }
    p = end_;
    const std::string_view rest(data_.get() + tok_, end_ - tok_);
    const Step next = step(buf, EventKind::kText, p, incomplete_utf8_tail(rest));
    if (next == Step::kPiece) {
      next_ = Next::kText;
      return true;
    }
    if (next == Step::kEnd) break;
  }
  if (!io_error_.empty()) return fail("I/O error: " + io_error_);
  pos_ = end_;
  return finish(EventKind::kText, {data_.get() + tok_, end_ - tok_}, 0);
}

bool XmlReader::read_delimited(std::vector<char>& buf, EventKind kind, std::size_t open_len,
                               char mark, std::size_t marks, std::string_view what) {
  tok_ = pos_ + open_len;
  kind_ = kind;
  mark_ = mark;
  marks_ = marks;
  what_ = what;
  opening_ = Piece::kFirst;
  // The declaration is read whole: the split takes its version and standalone from it.
  collecting_ = kind == EventKind::kDeclaration;
  return scan_delimited(buf, tok_);
}

bool XmlReader::scan_delimited(std::vector<char>& buf, std::size_t p) {
  for (;;) {
    // The closing ">" is found first and its marks ("--", "]]", "?") checked behind it; they
    // lie in the buffer (a piece keeps back the marks at its end) or, for a collected token,
    // in `buf`.
    if (const void* hit = std::memchr(data_.get() + p, '>', end_ - p)) {
      const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
      bool closed = true;
      for (std::size_t k = 1; k <= marks_ && closed; ++k) closed = byte_before(buf, q, k) == mark_;
      if (closed) {
        if (collecting_ && declaration_too_long(buf, q + 1)) return false;
        const std::string_view content = piece(buf, q, marks_);
        pos_ = q + 1;
        return finish(kind_, content, 0);
      }
      p = q + 1;
      continue;
    }
    p = end_;
    if (collecting_) {
      // Still open: it needs one byte more at least.
      if (declaration_too_long(buf, end_ + 1)) return false;
      if (more(buf, p)) continue;
      return cut_off(what_);
    }
    const std::string_view rest(data_.get() + tok_, end_ - tok_);
    const Step next = step(buf, kind_, p, trailing_marks(rest, mark_, marks_));
    if (next == Step::kPiece) {
      next_ = Next::kDelimited;
      return true;
    }
    if (next == Step::kEnd) return cut_off(what_);
  }
}

bool XmlReader::read_start_tag(std::vector<char>& buf) {
  tok_ = pos_ + 1;
  // The usual tag, a bare name up to ">" or "/>", lies in the buffer: find its end with
  // memchr and check that only name bytes come before it, without a branch per byte.
  if (const void* hit = std::memchr(data_.get() + tok_, '>', end_ - tok_)) {
    const auto q = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get());
    if (q > tok_ && q - tok_ <= kMaxNameBytes) {
      const std::size_t last = q - 1;
      if ((classes_in(data_.get() + tok_, data_.get() + last) & (kStartNameEnd | kTagStop)) == 0) {
        if (data_[last] == '/' && last > tok_) {
          pos_ = q + 1;
          return emit(EventKind::kEmptyTag, {data_.get() + tok_, last - tok_}, last - tok_);
        }
        if (!has_class(data_[last], static_cast<ByteClass>(kStartNameEnd | kTagStop))) {
          const std::string_view content(data_.get() + tok_, q - tok_);
          pos_ = q + 1;
          if (!push_name(content)) return false;
          return emit(EventKind::kStartTag, content, content.size());
        }
      }
    }
  }
  // The name is read whole, into `buf` when it is longer than the buffer; the attributes
  // behind it stream.
  collecting_ = true;
  std::size_t p = tok_;
  for (;;) {
    while (p < end_ && !has_class(data_[p], kStartNameEnd)) ++p;
    if (buf.size() + (p - tok_) > kMaxNameBytes) return name_too_long("开始标签");
    if (p < end_) break;
    if (!more(buf, p)) return cut_off("开始标签");
  }
  collecting_ = false;
  name_len_ = buf.size() + (p - tok_);
  if (name_len_ == 0) {
    return fail(fmt::format("{}的 “<” 之后应为元素名，实际为{}", where(), found_at(p)));
  }
  // The name counts as open from here; an empty-element tag drops it again at its end.
  if (buf.empty()) {
    if (!push_name({data_.get() + tok_, name_len_})) return false;
  } else {
    buf.insert(buf.end(), data_.get() + tok_, data_.get() + p);
    tok_ = p;
    if (!push_name({buf.data(), buf.size()})) return false;
  }
  opening_ = Piece::kFirst;
  quote_ = 0;
  return scan_tag(buf, p);
}

bool XmlReader::scan_tag(std::vector<char>& buf, std::size_t p) {
  for (;;) {
    // A ">" inside a quoted attribute value does not end the tag.
    if (quote_ == 0) {
      while (p < end_ && !has_class(data_[p], kTagStop)) ++p;
      if (p < end_) {
        if (data_[p] == '>') break;
        quote_ = data_[p++];
        continue;
      }
    } else if (const void* hit = std::memchr(data_.get() + p, quote_, end_ - p)) {
      p = static_cast<std::size_t>(static_cast<const char*>(hit) - data_.get()) + 1;
      quote_ = 0;
      continue;
    }
    p = end_;
    // A "/" at the end may be the first half of "/>": the next piece begins with it.
    const std::size_t keep = end_ > tok_ && data_[end_ - 1] == '/' ? 1 : 0;
    const Step next = step(buf, EventKind::kStartTag, p, keep);
    if (next == Step::kPiece) {
      next_ = Next::kTag;
      return true;
    }
    if (next == Step::kEnd) {
      return cut_off(quote_ != 0 ? "开始标签中带引号的属性值" : "开始标签");
    }
  }
  const bool empty = p > tok_ && data_[p - 1] == '/';
  const std::string_view content = piece(buf, p, empty ? 1 : 0);
  pos_ = p + 1;
  if (empty) {
    if (!pop_name()) return false;
    return finish(EventKind::kEmptyTag, content, std::min(name_len_, content.size()));
  }
  return finish(EventKind::kStartTag, content, name_len_);
}

bool XmlReader::read_end_tag(std::vector<char>& buf) {
  tok_ = pos_ + 2;
  // The usual end tag names the open element and closes at once: compare it in place.
  if (!names_.empty()) {
    const std::string_view open = names_.innermost();
    const std::size_t n = open.size();
    if (end_ - tok_ > n && data_[tok_ + n] == '>' &&
        equal_bytes(data_.get() + tok_, open.data(), n)) {
      if (!pop_name()) return false;
      pos_ = tok_ + n + 1;
      return emit(EventKind::kEndTag, {data_.get() + tok_, n}, n);
    }
  }
  collecting_ = true;
  std::size_t p = tok_;
  for (;;) {
    while (p < end_ && !has_class(data_[p], kEndNameEnd)) ++p;
    if (buf.size() + (p - tok_) > kMaxNameBytes) return name_too_long("结束标签");
    if (p < end_) break;
    if (!more(buf, p)) return cut_off("结束标签");
  }
  collecting_ = false;
  std::string_view name = piece(buf, p);
  if (name.empty()) {
    return fail(fmt::format("{}的 “</” 之后应为元素名，实际为{}", where(), found_at(p)));
  }
  if (data_[p] == '>') {
    pos_ = p + 1;
    return end_tag_checked(name);
  }
  // White space follows the name: keep the name in `buf` while later refills replace the
  // buffer, and drop the white space.
  if (buf.empty()) {
    buf.assign(name.begin(), name.end());
    name = {buf.data(), buf.size()};
  }
  if (!skip_space(buf, p, "结束标签")) return false;
  if (data_[p] != '>') {
    return fail(fmt::format("{}的结束标签 </{}> 在元素名之后应为 “>”，实际为{}", where(),
                            base::to_utf8_lossy(name), found_at(p)));
  }
  pos_ = p + 1;
  return end_tag_checked(name);
}

bool XmlReader::end_tag_checked(std::string_view name) {
  if (names_.empty()) {
    return fail(
        fmt::format("{}的结束标签 </{}> 没有对应的开始标签", where(), base::to_utf8_lossy(name)));
  }
  const std::string_view open = names_.innermost();
  if (open != name) {
    return fail(fmt::format("{}的结束标签与开始标签不匹配：应为 </{}>，实际为 </{}>", where(),
                            base::to_utf8_lossy(open), base::to_utf8_lossy(name)));
  }
  if (!pop_name()) return false;
  return emit(EventKind::kEndTag, name, name.size());
}

bool XmlReader::read_doctype(std::vector<char>& buf) {
  // The content begins after the keyword and the white space that follows it.
  std::size_t p = pos_ + 2 + kDoctype.size();
  collecting_ = false;
  if (!skip_space(buf, p, " DOCTYPE 声明")) return false;
  tok_ = p;
  opening_ = Piece::kFirst;
  doctype_ = {};
  return scan_doctype(buf, p);
}

bool XmlReader::scan_doctype(std::vector<char>& buf, std::size_t p) {
  // The internal subset ("[" ... "]") may hold ">" in declarations, quoted strings,
  // comments and processing instructions; the last four bytes seen find the comment and PI
  // delimiters across refills.
  constexpr std::uint32_t kCommentOpen = 0x3C212D2D;  // "<!--"
  constexpr std::uint32_t kCommentClose = 0x2D2D3E;   // "-->"
  constexpr std::uint32_t kPiOpen = 0x3C3F;           // "<?"
  constexpr std::uint32_t kPiClose = 0x3F3E;          // "?>"
  DoctypeScan s = doctype_;
  for (;;) {
    for (; p < end_; ++p) {
      const char c = data_[p];
      s.recent = (s.recent << 8) | static_cast<unsigned char>(c);
      if (s.in_comment) {
        if ((s.recent & 0xFFFFFF) == kCommentClose) {
          s.in_comment = false;
          s.recent = 0;
        }
      } else if (s.in_pi) {
        if ((s.recent & 0xFFFF) == kPiClose) {
          s.in_pi = false;
          s.recent = 0;
        }
      } else if (s.quote != 0) {
        if (c == s.quote) s.quote = 0;
      } else if (s.recent == kCommentOpen) {
        s.in_comment = true;
        s.recent = 0;
      } else if ((s.recent & 0xFFFF) == kPiOpen) {
        s.in_pi = true;
        s.recent = 0;
      } else if (c == '"' || c == '\'') {
        s.quote = c;
      } else if (c == '[') {
        ++s.level;
      } else if (c == ']') {
        if (s.level > 0) --s.level;
      } else if (c == '>' && s.level == 0) {
        const std::string_view content = piece(buf, p);
        pos_ = p + 1;
        return finish(EventKind::kDoctype, content, 0);
      }
    }
    const Step next = step(buf, EventKind::kDoctype, p, 0);
    if (next == Step::kPiece) {
      doctype_ = s;
      next_ = Next::kDoctype;
      return true;
    }
    if (next == Step::kEnd) return cut_off(" DOCTYPE 声明");
  }
}

}  // namespace splitter
