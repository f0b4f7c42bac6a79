#include "transcode/transcode_reader.h"

#include <algorithm>
#include <string>
#include <utility>

namespace transcode {
namespace {

base::IoError undecodable_error() {
  return {base::IoErrorKind::kInvalidData, std::string(kUndecodableInputMessage)};
}

}  // namespace

TranscodeReader::TranscodeReader(Decoder decoder, Counter bytes_read,
                                 std::unique_ptr<base::ByteReader> file)
    : decoder_(std::move(decoder)), bytes_read_(std::move(bytes_read)), file_(std::move(file)) {}

std::unique_ptr<TranscodeReader> TranscodeReader::new_utf8(Counter bytes_read,
                                                           std::unique_ptr<base::ByteReader> file) {
  return std::unique_ptr<TranscodeReader>(new TranscodeReader(
      Decoder::utf8_with_bom_sniffing(), std::move(bytes_read), std::move(file)));
}

base::Result<std::unique_ptr<TranscodeReader>> TranscodeReader::with_encoding(
    Counter bytes_read, std::unique_ptr<base::ByteReader> file, Encoding encoding) {
  auto decoder = Decoder::for_encoding(encoding);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::unique_ptr<TranscodeReader>(
      new TranscodeReader(std::move(*decoder), std::move(bytes_read), std::move(file)));
}

base::IoResult<std::size_t> TranscodeReader::read(std::span<char> dst) {
  for (;;) {
    if (out_pos_ < out_end_) {
      const std::size_t n = std::min(dst.size(), out_end_ - out_pos_);
      std::copy_n(out_buf_.data() + out_pos_, n, dst.data());
      out_pos_ += n;
      return n;
    }
    // The decoder is not usable after malformed input: keep refusing.
    if (undecodable_) return std::unexpected(undecodable_error());
    if (eof_) return 0;
    // Refill until the chunk yields bytes or the input ends: a chunk may decode to nothing
    // (a byte-order mark alone, or the start of a sequence that the next chunk completes).
    for (;;) {
      auto k = file_->read(in_buf_);
      if (!k) return std::unexpected(std::move(k.error()));
      bytes_read_->fetch_add(*k, std::memory_order_relaxed);
      if (*k == 0) eof_ = true;
      const DecodeResult decoded = decoder_.decode({in_buf_.data(), *k}, out_buf_, eof_);
      out_pos_ = 0;
      out_end_ = decoded.written;
      if (decoded.malformed) {
        // Nothing of the offending chunk is served.
        out_end_ = 0;
        undecodable_ = true;
        return std::unexpected(undecodable_error());
      }
      if (out_end_ > 0) break;
      if (eof_) return 0;
    }
  }
}

}  // namespace transcode
