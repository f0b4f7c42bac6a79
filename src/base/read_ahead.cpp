#include "base/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace base {

ReadAhead::ReadAhead(std::unique_ptr<ByteReader> inner, Counter inner_count, Counter count,
                     std::size_t read_size)
    : inner_(std::move(inner)),
      inner_count_(std::move(inner_count)),
      count_(std::move(count)),
      read_size_(read_size) {}

std::unique_ptr<ReadAhead> ReadAhead::start(std::unique_ptr<ByteReader> inner, Counter inner_count,
                                            Counter count, std::size_t read_size) {
  std::unique_ptr<ReadAhead> reader(
      new ReadAhead(std::move(inner), std::move(inner_count), std::move(count), read_size));
  for (Slot& slot : reader->slots_)
    // Left unset: the thread's first writes fault the pages in, not a zeroing on the caller's.
    slot.bytes = std::make_unique_for_overwrite<char[]>(kReadsPerSlot * read_size);
  try {
    reader->thread_ = std::thread([r = reader.get()] { r->run(); });
  } catch (const std::system_error&) {
    // No thread to be had: read() makes the reads itself.
  }
  return reader;
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_cv_.notify_one();
  thread_.join();
}

IoResult<std::size_t> ReadAhead::read_inner(std::span<char> dst, std::uint64_t& counted) {
  const std::uint64_t before = inner_count_->load(std::memory_order_relaxed);
  auto n = inner_->read(dst);
  counted = inner_count_->load(std::memory_order_relaxed) - before;
  return n;
}

void ReadAhead::run() {
  for (bool last = false; !last;) {
    Slot* slot;
    {
      std::unique_lock lock(mutex_);
      thread_waits_ = true;
      freed_cv_.wait(lock, [&] { return stopping_ || filled_ - released_ < kSlots; });
      thread_waits_ = false;
      if (stopping_) return;
      slot = &slots_[filled_ % kSlots];
    }
    // The slot is free: the caller touches it again only once it is counted as filled.
    slot->count = 0;
    std::size_t used = 0;
    while (!last && slot->count < kReadsPerSlot) {
      Result& result = slot->results[slot->count++];
      auto n = read_inner({slot->bytes.get() + used, read_size_}, result.counted);
      // After the end or an error other than an interruption `inner` is not read again.
      last = result.last = n ? *n == 0 : n.error().kind != IoErrorKind::kInterrupted;
      if (n) {
        result.size = *n;
        result.error.reset();
        used += *n;
      } else {
        result.size = 0;
        result.error = std::move(n.error());
      }
    }
    bool notify;
    {
      std::lock_guard lock(mutex_);
      ++filled_;
      notify = caller_waits_;
    }
    if (notify) filled_cv_.notify_one();
  }
}

IoResult<std::size_t> ReadAhead::read(std::span<char> dst) {
  if (!thread_.joinable()) {
    // Reads on the caller's thread, counted as they are made.
    std::uint64_t counted = 0;
    auto n = read_inner(dst, counted);
    count_->fetch_add(counted, std::memory_order_relaxed);
    return n;
  }
  if (current_ == nullptr || (pos_ == end_ && !current_->results[result_].last)) {
    // The next result: in the slot in hand, or the first of the next slot.
    if (current_ != nullptr && result_ + 1 < current_->count) {
      ++result_;
    } else {
      std::unique_lock lock(mutex_);
      if (current_ != nullptr) {
        ++released_;
        if (thread_waits_) freed_cv_.notify_one();
      }
      caller_waits_ = true;
      filled_cv_.wait(lock, [&] { return filled_ > released_; });
      caller_waits_ = false;
      current_ = &slots_[released_ % kSlots];
      result_ = 0;
      end_ = 0;
    }
    const Result& result = current_->results[result_];
    pos_ = end_;
    end_ = pos_ + result.size;
    count_->fetch_add(result.counted, std::memory_order_relaxed);
  }
  const Result& result = current_->results[result_];
  if (result.error) return std::unexpected(*result.error);
  const std::size_t n = std::min(dst.size(), end_ - pos_);
  if (n > 0) std::memcpy(dst.data(), current_->bytes.get() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace base
