#include "splitter/xml_writer.h"

namespace splitter {

base::IoResult<void> XmlWriter::write_event(EventView event) {
  std::string_view open, close;
  switch (event.kind) {
    case EventKind::kStartTag: open = "<", close = ">"; break;
    case EventKind::kEndTag: open = "</", close = ">"; break;
    case EventKind::kEmptyTag: open = "<", close = "/>"; break;
    case EventKind::kText: break;
    case EventKind::kCData: open = "<![CDATA[", close = "]]>"; break;
    case EventKind::kComment: open = "<!--", close = "-->"; break;
    case EventKind::kDeclaration:
    case EventKind::kProcessingInstruction: open = "<?", close = "?>"; break;
    case EventKind::kDoctype: open = "<!DOCTYPE ", close = ">"; break;
    case EventKind::kEndOfInput: return {};
  }
  if (!open.empty()) {
    if (auto r = out_.write_all(open); !r) return r;
  }
  if (auto r = out_.write_all(event.content); !r) return r;
  if (!close.empty()) return out_.write_all(close);
  return {};
}

base::IoResult<void> XmlWriter::write_end_tag(std::string_view name) {
  return write_event({EventKind::kEndTag, name, name.size()});
}

}  // namespace splitter
