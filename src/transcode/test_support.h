// Helpers shared by the transcode tests: rendering decoded text as code points and fake
// byte sources. Test code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/io.h"

namespace transcode::testing {

// "U+0041 U+20AC" for the UTF-8 text `utf8` (which must be well-formed).
std::string code_points(std::string_view utf8);

// Serves `data` in steps of at most `step` bytes and fails with `error` once `fail_at` bytes
// have been served; counts its read calls.
class FakeFile final : public base::ByteReader {
 public:
  explicit FakeFile(std::string data, std::size_t step = SIZE_MAX, std::size_t fail_at = SIZE_MAX,
                    base::IoError error = {base::IoErrorKind::kOther, "磁盘读取失败"})
      : data_(std::move(data)), step_(step), fail_at_(fail_at), error_(std::move(error)) {}

  base::IoResult<std::size_t> read(std::span<char> dst) override;

  std::size_t calls() const { return *calls_; }
  // A view of the call count that stays valid after the file is handed to a reader.
  std::shared_ptr<const std::size_t> call_counter() const { return calls_; }

 private:
  std::string data_;
  std::size_t step_, fail_at_, pos_ = 0;
  base::IoError error_;
  std::shared_ptr<std::size_t> calls_ = std::make_shared<std::size_t>(0);
};

}  // namespace transcode::testing
