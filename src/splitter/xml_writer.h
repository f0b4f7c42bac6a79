// Writes XML events into a part in their fixed forms ("<" content ">", "</" name ">", ...),
// over a CountingWriter. It adds no indentation, line breaks or escaping of its own.
#pragma once

#include <memory>
#include <string_view>

#include "base/io.h"
#include "splitter/counting_writer.h"
#include "splitter/event.h"

namespace splitter {

class XmlWriter {
 public:
  // Takes ownership of `sink`, the part's file.
  explicit XmlWriter(std::unique_ptr<base::ByteWriter> sink) : out_(std::move(sink)) {}

  // Writes `event` in its form; the end of input writes nothing. The error is the sink's.
  [[nodiscard]] base::IoResult<void> write_event(EventView event);
  // Writes the end tag "</" name ">".
  [[nodiscard]] base::IoResult<void> write_end_tag(std::string_view name);

  [[nodiscard]] CountingWriter& out() { return out_; }
  [[nodiscard]] const CountingWriter& out() const { return out_; }

 private:
  CountingWriter out_;
};

}  // namespace splitter
