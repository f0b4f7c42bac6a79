// The progress reports of one split and the cheap, non-owning callback that receives them.
// The callback runs synchronously on the split's thread; nothing here is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace splitter {

// Raw input bytes read so far against the input's size.
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// A part was just opened: its final file name and its number (from 1).
struct FileStarted {
  std::string name;
  std::uint32_t index = 0;
};

using ProgressEvent = std::variant<Progress, FileStarted>;

// A reference to a callable taking `const ProgressEvent&`: one indirect call per report,
// no allocation. It does not own the callable, which must outlive every call; a default
// constructed callback ignores every report.
class ProgressCallback {
 public:
  ProgressCallback() noexcept : self_(nullptr), call_(&ignore) {}

  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ProgressCallback> &&
           std::is_invocable_v<F&, const ProgressEvent&>) ProgressCallback(F& f)
  noexcept  // NOLINT(google-explicit-constructor): a reference type
      : self_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* self, const ProgressEvent& event) { (*static_cast<F*>(self))(event); }) {}

  void operator()(const ProgressEvent& event) const { call_(self_, event); }

 private:
  static void ignore(void*, const ProgressEvent&) {}

  void* self_;
  void (*call_)(void*, const ProgressEvent&);
};

}  // namespace splitter
