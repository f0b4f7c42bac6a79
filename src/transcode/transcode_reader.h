// The byte reader between the input file and the XML reader: reads the raw file in 16 KiB
// chunks, counts the raw bytes for progress, and hands out the input decoded to UTF-8; UTF-8
// input is read into the caller's buffer and checked there whenever a whole chunk fits.
// It refuses undecodable input rather than replacing it; it does no XML and no buffering.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/io.h"
#include "base/result.h"
#include "transcode/decoder.h"
#include "transcode/encoding.h"

namespace transcode {

// The text of the read failure for input that the chosen decoder cannot decode.
inline constexpr std::string_view kUndecodableInputMessage =
    "文件包含无法用声明编码解码的字节，已中止以免产出损坏数据";

class TranscodeReader final : public base::ByteReader {
 public:
  using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

  static constexpr std::size_t kInBufSize = 16384;
  static constexpr std::size_t kOutBufSize = 65536;

  // A reader of UTF-8 with the standard's byte-order-mark sniffing: EF BB BF is dropped;
  // FF FE / FE FF switch to UTF-16LE / UTF-16BE and are dropped; anything else is validated
  // as UTF-8. Owns `file`; adds every raw byte read to `bytes_read`.
  static std::unique_ptr<TranscodeReader> new_utf8(Counter bytes_read,
                                                   std::unique_ptr<base::ByteReader> file);

  // A reader with the decoder of `encoding`; for UTF-8, UTF-16LE and UTF-16BE a leading mark of
  // that same encoding is dropped. Fails only if the decoder cannot be set up.
  [[nodiscard]] static base::Result<std::unique_ptr<TranscodeReader>> with_encoding(
      Counter bytes_read, std::unique_ptr<base::ByteReader> file, Encoding encoding);

  // Places up to dst.size() decoded bytes in dst; 0 for a non-empty dst means the end of the
  // input. The bytes of dst past the count returned may be overwritten. File read failures are
  // returned unchanged; undecodable input fails with kind kInvalidData and
  // kUndecodableInputMessage, and so does every later call.
  [[nodiscard]] base::IoResult<std::size_t> read(std::span<char> dst) override;

 private:
  static_assert(Decoder::max_output(kInBufSize) <= kOutBufSize);

  TranscodeReader(Decoder decoder, Counter bytes_read, std::unique_ptr<base::ByteReader> file);

  Decoder decoder_;
  Counter bytes_read_;
  std::unique_ptr<base::ByteReader> file_;
  // Raw chunks; UTF-8 that is checked here has the held-back bytes in front of its chunk.
  std::array<char, Decoder::kMaxHeldBack + kInBufSize> in_buf_{};
  std::array<char, kOutBufSize> out_buf_{};
  // Decoded bytes not yet handed out, in out_buf_ or (UTF-8 checked in place) in in_buf_.
  std::span<const char> pending_;
  bool eof_ = false;
  bool undecodable_ = false;
};

}  // namespace transcode
