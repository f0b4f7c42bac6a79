/*
 * Writes an event's delimiters and content as three separate writes when its form does not fit the
 * buffer's free room.
 */
#include "splitter/xml_writer.h"

namespace splitter {

base::IoResult<void> XmlWriter::write_event_slow(const EventView& event) {
  const auto [open, close] = delimiters(event);
  // The first failed write returns its error at once, and the pieces already written stay written.
  if (auto r = out_.write_all(open); !r) return r;
  if (auto r = out_.write_all(event.content); !r) return r;
  return out_.write_all(close);
}

}  // namespace splitter
