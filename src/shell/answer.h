// The one answer a page call receives: the call resolves with a JSON text or rejects with one.
// Only the shape; delivering it to the page is the shell's work.
#pragma once

#include <string>

namespace shell {

struct Answer {
  bool resolved = false;  // true: the call resolves with json; false: it rejects with it
  std::string json;       // compact JSON text, sent to the page unchanged
};

}  // namespace shell
