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
    if (!pending_.empty()) {
      const std::size_t n = std::min(dst.size(), pending_.size());
      std::copy_n(pending_.data(), n, dst.data());
      pending_ = pending_.subspan(n);
      return n;
    }
    // The decoder is not usable after malformed input: keep refusing.
    if (undecodable_) return std::unexpected(undecodable_error());
    if (eof_) return 0;
    // Refill until the chunk yields bytes or the input ends: a chunk may decode to nothing
    // (a byte-order mark alone, or the start of a sequence that the next chunk completes).
    for (;;) {
      // UTF-8 is its own output: the chunk is read behind the bytes held back from the last
      // one and checked there, in dst itself when that holds them and a whole chunk, so that
      // no byte is copied on the way. Marks and other encodings go through out_buf_.
      const bool as_is = decoder_.validates_in_place();
      const std::span<const char> held = as_is ? decoder_.held_back() : std::span<const char>();
      const bool in_place = as_is && dst.size() >= held.size() + kInBufSize;
      char* const area = in_place ? dst.data() : in_buf_.data();
      std::copy_n(held.data(), held.size(), area);
      auto k = file_->read({area + held.size(), kInBufSize});
      if (!k) return std::unexpected(std::move(k.error()));
      bytes_read_->fetch_add(*k, std::memory_order_relaxed);
      if (*k == 0) eof_ = true;
      const DecodeResult decoded = as_is
                                       ? decoder_.validate_in_place({area, held.size() + *k}, eof_)
                                       : decoder_.decode({area, *k}, out_buf_, eof_);
      if (decoded.malformed) {
        // Nothing of the offending chunk is served.
        undecodable_ = true;
        return std::unexpected(undecodable_error());
      }
      if (decoded.written > 0) {
        if (in_place) return decoded.written;
        pending_ = {as_is ? in_buf_.data() : out_buf_.data(), decoded.written};
        break;
      }
      if (eof_) return 0;
    }
  }
}

}  // namespace transcode
