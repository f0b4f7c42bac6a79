// The names of the open elements, innermost last, as the reader needs them to check end tags:
// the innermost name is at hand. However deep the input nests, the stack holds at most a
// fixed amount in memory: past it, the outer names move to an unnamed temporary file of the
// stack's own (gone when it is closed) and come back as the stack shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned_fd.h"
#include "splitter/bytes.h"

namespace splitter {

class NameStack {
 public:
  // Longest name the stack takes.
  static constexpr std::size_t kMaxName = 0xFFFF;
  // Bytes held in memory at most, but for one name; the usual input never comes near it.
  static constexpr std::size_t kMemoryBytes = 8u << 20;

  // `memory_bytes` (at least twice the longest name) only serves tests that move names out.
  explicit NameStack(std::size_t memory_bytes = kMemoryBytes) : memory_bytes_(memory_bytes) {}

  // Appends `name` (at most kMaxName bytes). False when the outer names could not be moved
  // out; error() then tells why, and the stack must not be used further.
  [[nodiscard]] bool push(std::string_view name) {
    char* at = bytes_.extend(name.size() + kLengthBytes);
    copy_bytes(at, name.data(), name.size());
    const auto len = static_cast<std::uint16_t>(name.size());
    std::memcpy(at + name.size(), &len, kLengthBytes);
    ++in_memory_;
    if (bytes_.size() > memory_bytes_) [[unlikely]]
      return move_out();
    return true;
  }
  // Drops the innermost name; the stack must not be empty. False when the names behind it
  // could not be moved back; error() then tells why.
  [[nodiscard]] bool pop() {
    bytes_.truncate(bytes_.size() - kLengthBytes - innermost_length());
    if (--in_memory_ == 0 && !segments_.empty()) [[unlikely]]
      return move_back();
    return true;
  }
  // Whether pop() only drops bytes in memory (it cannot fail then).
  [[nodiscard]] bool pop_is_in_memory() const { return in_memory_ > 1 || segments_.empty(); }

  // The innermost name; the stack must not be empty. Valid until the next push or pop.
  [[nodiscard]] std::string_view innermost() const {
    const std::size_t len = innermost_length();
    return bytes_.view(bytes_.size() - kLengthBytes - len, bytes_.size() - kLengthBytes);
  }
  [[nodiscard]] std::size_t depth() const { return moved_out_ + in_memory_; }
  [[nodiscard]] bool empty() const { return depth() == 0; }
  [[nodiscard]] std::size_t bytes_in_memory() const { return bytes_.size(); }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // Each name is followed by its length, so that the innermost is found from the end.
  static constexpr std::size_t kLengthBytes = sizeof(std::uint16_t);
  // A run of outer names in the file: its bytes as they stood in memory, and how many.
  struct Segment {
    std::size_t bytes;
    std::size_t names;
  };

  [[nodiscard]] std::size_t innermost_length() const {
    std::uint16_t len = 0;
    std::memcpy(&len, bytes_.data() + bytes_.size() - kLengthBytes, kLengthBytes);
    return len;
  }
  // Writes the outer half of the names in memory to the file.
  [[nodiscard]] bool move_out();
  // Reads the last segment back from the file.
  [[nodiscard]] bool move_back();
  bool fail(std::string_view what, int err);

  std::size_t memory_bytes_;
  ByteStack bytes_;
  std::size_t in_memory_ = 0;  // names in `bytes_`
  std::size_t moved_out_ = 0;  // names in the file
  std::vector<Segment> segments_;
  std::uint64_t file_end_ = 0;
  base::OwnedFd file_;
  std::string error_;
};

}  // namespace splitter
