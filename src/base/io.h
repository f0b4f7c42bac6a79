// Byte streams: the reader and writer interfaces that files, decoders and fakes offer,
// and the I/O error they report. No buffering and no file names here.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace base {

enum class IoErrorKind {
  kInterrupted,  // the call was interrupted before it moved any byte; retry it
  kInvalidData,  // the bytes cannot be decoded
  kWriteZero,    // a write accepted no byte
  kOther,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::kOther;
  std::string message;  // display text, e.g. the system's error description
};

template <class T>
using IoResult = std::expected<T, IoError>;

// Builds the error for a failed system call from errno's value.
IoError io_error_from_errno(int err);

// A source of bytes read front to back.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Places up to dst.size() bytes into dst and returns their count; 0 for a non-empty dst
  // means the end of the input.
  [[nodiscard]] virtual IoResult<std::size_t> read(std::span<char> dst) = 0;
};

// A sink of bytes.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes some prefix of src and returns its length (0 only for an empty src or a full sink).
  [[nodiscard]] virtual IoResult<std::size_t> write(std::span<const char> src) = 0;
};

// Appends everything up to the end of the input to out; stops at the first failure, keeping
// what was appended. Interrupted reads are retried.
[[nodiscard]] IoResult<std::size_t> read_to_end(ByteReader& reader, std::vector<char>& out);

// Reads until dst is full or the input ends; returns the count read. Interrupted reads are
// retried.
[[nodiscard]] IoResult<std::size_t> read_full(ByteReader& reader, std::span<char> dst);

}  // namespace base
