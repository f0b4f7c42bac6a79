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
    if (bytes.size() <= kBufferSize - len_) {
      copy_bytes(buf_.get() + len_, bytes.data(), bytes.size());
      len_ += bytes.size();
      written_ += bytes.size();
      return {};
    }
    return write_all_slow(bytes);
  }

  // Room for `n` more bytes in the buffer, counted as accepted, for the caller to fill at
  // once; nullptr (and nothing counted) when they do not fit. Up to kSlack bytes past the
  // room may be overwritten with bytes that a later write replaces.
  [[nodiscard]] char* reserve(std::size_t n) {
    if (n > kBufferSize - len_) return nullptr;
    char* room = buf_.get() + len_;
    len_ += n;
    written_ += n;
    return room;
  }

  // Bytes that write_all takes into the buffer without writing to the sink.
  [[nodiscard]] std::size_t room() const { return kBufferSize - len_; }

  // Empties the buffer into the sink; the error is the sink's.
  [[nodiscard]] base::IoResult<void> flush();

  // Bytes accepted so far: the size the file will have once flushed.
  [[nodiscard]] std::uint64_t written() const { return written_; }

 private:
  [[nodiscard]] base::IoResult<void> write_all_slow(std::string_view bytes);
  [[nodiscard]] base::IoResult<std::size_t> write_some(std::string_view bytes);

  std::unique_ptr<base::ByteWriter> sink_;
  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace splitter
