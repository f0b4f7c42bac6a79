#include "shell/test_hooks.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace shell {

#ifdef QUARROW_TEST_HOOKS

bool automation_requested() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view rest = all;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    if (rest.substr(0, end) == kAutomationSwitch) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::optional<std::optional<std::string>> dialog_answer_override() {
  const char* path = std::getenv("QUARROW_TEST_DIALOG_PATH");
  if (path == nullptr) return std::nullopt;
  if (*path == '\0') return std::optional<std::string>();
  return std::optional<std::string>(path);
}

#else

bool automation_requested() { return false; }

std::optional<std::optional<std::string>> dialog_answer_override() { return std::nullopt; }

#endif

}  // namespace shell
