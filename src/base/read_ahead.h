// A byte reader that makes another reader's reads on a thread of its own, ahead of its
// caller, so that reading and decoding the input overlap with the work done on what was
// read. Its caller sees what it would see reading the other reader directly: the same
// bytes, the same counts per call and the same errors, in the same order, and a counter
// that the other reader moves by the same amounts at the same calls.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "base/io.h"

namespace base {

class ReadAhead final : public ByteReader {
 public:
  using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

  // Slots of results read ahead, and the reads of `inner` that one slot holds at most:
  // the caller and the thread meet once a slot, not once a read.
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kReadsPerSlot = 16;

  // Reads `inner` ahead in reads of `read_size` bytes. `inner` is one whose read never
  // returns more than it would for a call of `read_size` bytes and holds the rest for the
  // next call (as a decoder that hands out one decoded chunk a call does), so that a caller
  // asking for less gets the same counts. `inner` adds what it reads to `inner_count`; each
  // result's share of it is added to `count` when the caller takes that result. When no
  // thread can be started, the reads are made on the caller's thread instead.
  [[nodiscard]] static std::unique_ptr<ReadAhead> start(std::unique_ptr<ByteReader> inner,
                                                        Counter inner_count, Counter count,
                                                        std::size_t read_size);

  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the thread once its read in progress has returned.
  ~ReadAhead() override;

  // The next bytes of the results in order. After the end of the input, or an error other
  // than an interruption, every later call returns the same again.
  [[nodiscard]] IoResult<std::size_t> read(std::span<char> dst) override;

 private:
  // One result of `inner`: its bytes (the next `size` bytes of its slot) or its error, and
  // what it added to the count.
  struct Result {
    std::size_t size = 0;
    std::uint64_t counted = 0;
    std::optional<IoError> error;
    bool last = false;  // the end, or an error other than an interruption
  };
  // Results of consecutive reads, their bytes back to back.
  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::array<Result, kReadsPerSlot> results;
    std::size_t count = 0;
  };

  ReadAhead(std::unique_ptr<ByteReader> inner, Counter inner_count, Counter count,
            std::size_t read_size);
  // The thread: fills the free slots in order until the input ends, a read fails for good
  // or the reader is dropped.
  void run();
  // Reads `inner` once; what the read added to its count goes into `counted`.
  [[nodiscard]] IoResult<std::size_t> read_inner(std::span<char> dst, std::uint64_t& counted);

  std::unique_ptr<ByteReader> inner_;
  Counter inner_count_;
  Counter count_;
  std::size_t read_size_;
  std::array<Slot, kSlots> slots_;

  std::mutex mutex_;
  std::condition_variable filled_cv_;  // a slot was filled
  std::condition_variable freed_cv_;   // a slot was released, or the reader is dropped
  std::uint64_t filled_ = 0;           // slots filled so far
  std::uint64_t released_ = 0;         // slots the caller is done with
  bool caller_waits_ = false;          // so a notification is sent only to a waiting side
  bool thread_waits_ = false;
  bool stopping_ = false;

  // The caller's side: the slot in hand, its result in hand, and where that result's bytes
  // not yet handed out begin and end in the slot.
  Slot* current_ = nullptr;
  std::size_t result_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::thread thread_;  // not joinable when the reads are made on the caller's thread
};

}  // namespace base
