#include "splitter/xml_writer.h"

namespace splitter {

base::IoResult<void> XmlWriter::write_event_slow(const EventView& event) {
  const Form& form = form_of(event);
  if (auto r = out_.write_all({form.open, form.open_len}); !r) return r;
  if (auto r = out_.write_all(event.content); !r) return r;
  return out_.write_all({form.close, form.close_len});
}

}  // namespace splitter
