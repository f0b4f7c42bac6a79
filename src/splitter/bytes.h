// Copies and comparisons of short byte runs for the once-per-event paths: runs of up to 32
// bytes, the usual size of an event's content, take two overlapping fixed-size moves instead
// of a library call. Nothing here knows of XML.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace splitter {

namespace bytes_detail {

struct Word16 {
  char bytes[16];
};

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a head and a tail word that
// overlap in the middle.
template <class Word>
inline void copy_head_tail(char* dst, const char* src, std::size_t n) {
  Word head, tail;
  std::memcpy(&head, src, sizeof head);
  std::memcpy(&tail, src + n - sizeof tail, sizeof tail);
  std::memcpy(dst, &head, sizeof head);
  std::memcpy(dst + n - sizeof tail, &tail, sizeof tail);
}

// Compares n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a head and a tail word.
template <class Word>
inline bool equal_head_tail(const char* a, const char* b, std::size_t n) {
  Word a0, a1, b0, b1;
  std::memcpy(&a0, a, sizeof a0);
  std::memcpy(&a1, a + n - sizeof a1, sizeof a1);
  std::memcpy(&b0, b, sizeof b0);
  std::memcpy(&b1, b + n - sizeof b1, sizeof b1);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

}  // namespace bytes_detail

// Copies `n` bytes from `src` to `dst` (not overlapping).
inline void copy_bytes(char* dst, const char* src, std::size_t n) {
  if (n > 32) {
    std::memcpy(dst, src, n);
  } else if (n >= 16) {
    bytes_detail::copy_head_tail<bytes_detail::Word16>(dst, src, n);
  } else if (n >= 8) {
    bytes_detail::copy_head_tail<std::uint64_t>(dst, src, n);
  } else if (n >= 4) {
    bytes_detail::copy_head_tail<std::uint32_t>(dst, src, n);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// True when the `n` bytes at `a` equal those at `b`.
inline bool equal_bytes(const char* a, const char* b, std::size_t n) {
  if (n > 32) return std::memcmp(a, b, n) == 0;
  if (n > 16) {
    return bytes_detail::equal_head_tail<std::uint64_t>(a, b, 16) &&
           bytes_detail::equal_head_tail<std::uint64_t>(a + n - 16, b + n - 16, 16);
  }
  if (n >= 8) return bytes_detail::equal_head_tail<std::uint64_t>(a, b, n);
  if (n >= 4) return bytes_detail::equal_head_tail<std::uint32_t>(a, b, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A growable run of bytes used as a stack: appending copies with copy_bytes, and truncating
// keeps the storage, so a stack that has been as large before allocates nothing.
class ByteStack {
 public:
  void append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) [[unlikely]]
      grow(bytes.size());
    copy_bytes(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // Makes room for `n` more bytes and returns where they go; the caller writes at most `n`
  // bytes there and then calls truncate() with the size actually used.
  [[nodiscard]] char* extend(std::size_t n) {
    if (n > capacity_ - size_) [[unlikely]]
      grow(n);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  // Drops every byte from `size` on; `size` must not exceed size().
  void truncate(std::size_t size) { size_ = size; }
  [[nodiscard]] char* data() { return data_.get(); }
  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::string_view view(std::size_t from, std::size_t to) const {
    return {data_.get() + from, to - from};
  }

 private:
  void grow(std::size_t more) {
    const std::size_t capacity = std::max(2 * capacity_, std::max<std::size_t>(size_ + more, 256));
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace splitter
