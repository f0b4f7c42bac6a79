#include "splitter/counting_writer.h"

#include <utility>

namespace splitter {
namespace {

base::IoError write_zero() {
  return {base::IoErrorKind::kWriteZero, "the output accepted no byte"};
}

}  // namespace

CountingWriter::CountingWriter(std::unique_ptr<base::ByteWriter> sink)
    : sink_(std::move(sink)), buf_(std::make_unique<char[]>(kBufferSize + kSlack)) {}

CountingWriter::~CountingWriter() { (void)flush(); }

base::IoResult<void> CountingWriter::flush() {
  std::size_t done = 0;
  base::IoResult<void> result;
  while (done < len_) {
    auto n = sink_->write({buf_.get() + done, len_ - done});
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      result = std::unexpected(std::move(n.error()));
      break;
    }
    if (*n == 0) {
      result = std::unexpected(write_zero());
      break;
    }
    done += *n;
  }
  // What the sink did not take stays buffered, in order, for a later attempt.
  std::memmove(buf_.get(), buf_.get() + done, len_ - done);
  len_ -= done;
  set_stop();
  return result;
}

// Offers `bytes` as a buffered writer does: into the buffer when they fit, else after
// emptying it, and straight to the sink when they are at least a whole buffer long.
base::IoResult<std::size_t> CountingWriter::write_some(std::string_view bytes) {
  if (bytes.size() > kBufferSize - len_) {
    if (auto flushed = flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  }
  if (bytes.size() >= kBufferSize) return sink_->write({bytes.data(), bytes.size()});
  std::memcpy(buf_.get() + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
  return bytes.size();
}

base::IoResult<void> CountingWriter::write_all_slow(std::string_view bytes) {
  base::IoResult<void> result;
  while (!bytes.empty()) {
    auto n = write_some(bytes);
    if (!n) {
      if (n.error().kind == base::IoErrorKind::kInterrupted) continue;
      result = std::unexpected(std::move(n.error()));
      break;
    }
    if (*n == 0) {
      result = std::unexpected(write_zero());
      break;
    }
    written_ += *n;
    bytes.remove_prefix(*n);
  }
  set_stop();
  return result;
}

}  // namespace splitter
