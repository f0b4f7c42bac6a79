// The byte sink beneath one part file: a 65,536-byte buffer in front of a byte writer that
// counts every byte it accepts, so a part's size is known without asking the file system.
// It knows nothing of XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/io.h"
#include "splitter/bytes.h"

namespace splitter {

class CountingWriter {
 public:
  static constexpr std::size_t kBufferSize = 65536;
  // Bytes allocated behind the buffer, so that short fixed pieces can be copied whole.
  static constexpr std::size_t kSlack = 16;

  // Takes ownership of `sink` (usually the part's base::File), which is closed with this.
  explicit CountingWriter(std::unique_ptr<base::ByteWriter> sink);
  CountingWriter(const CountingWriter&) = delete;
  CountingWriter& operator=(const CountingWriter&) = delete;
  // Flushes what is buffered as far as the sink takes it, ignoring failures.
  ~CountingWriter();

  // Writes all of `bytes`. Interrupted writes are retried; a write accepting no byte fails
  // with kWriteZero; any other error is returned at once, and the bytes accepted before it
  // stay counted in written().
  [[nodiscard]] base::IoResult<void> write_all(std::string_view bytes) {
    // Bytes that would pass the bound take the slow road, which buffers them all the same.
    if (bytes.size() <= stop_ - len_) {
      copy_bytes(buf_.get() + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      written_ += bytes.size();
      return {};
    }
    return write_all_slow(bytes);
  }

  // Room for `n` more bytes in the buffer, counted as accepted, for the caller to fill at
  // once; nullptr (and nothing counted) when they do not fit or would take written() past
  // bound(). Up to kSlack bytes past the room may be overwritten with bytes that a later
  // write replaces.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (n > stop_ - len_) return nullptr;
    char* room = buf_.get() + len_;
    len_ += n;
    written_ += n;
    return room;
  }

  // Bytes that write_all takes into the buffer without writing to the sink, and without
  // taking written() past bound().
  [[nodiscard]] std::size_t room() const { return stop_ - len_; }

  // Keeps reserve() and room() from taking written() past `bound` (no bound at first).
  // write_all is not bounded: its callers check what they write.
  void set_bound(std::uint64_t bound) {
    bound_ = bound;
    set_stop();
  }
  [[nodiscard]] std::uint64_t bound() const { return bound_; }

  // Empties the buffer into the sink; the error is the sink's.
  [[nodiscard]] base::IoResult<void> flush();

  // Bytes accepted so far: the size the file will have once flushed.
  [[nodiscard]] std::uint64_t written() const { return written_; }

 private:
  [[nodiscard]] base::IoResult<void> write_all_slow(std::string_view bytes);
  [[nodiscard]] base::IoResult<std::size_t> write_some(std::string_view bytes);
  // Where reserve() stops in the buffer. Bytes taken into the buffer raise `len_` and
  // `written_` alike, which leaves it where it is; emptying the buffer moves it.
  void set_stop() {
    const std::uint64_t left = bound_ > written_ ? bound_ - written_ : 0;
    stop_ = left < kBufferSize - len_ ? len_ + static_cast<std::size_t>(left) : kBufferSize;
  }

  std::unique_ptr<base::ByteWriter> sink_;
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  std::size_t stop_ = kBufferSize;
  std::uint64_t written_ = 0;
  std::uint64_t bound_ = UINT64_MAX;
};

}  // namespace splitter
