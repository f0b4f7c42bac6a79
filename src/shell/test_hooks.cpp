#include "shell/test_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/single_instance.h"

namespace shell {

#ifdef QUARROW_TEST_HOOKS

bool automation_requested() {
  const std::vector<std::string> args = own_arguments();
  return std::ranges::find(args, kAutomationSwitch) != args.end();
}

std::optional<std::optional<std::string>> dialog_answer_override() {
  const char* path = std::getenv("QUARROW_TEST_DIALOG_PATH");
  if (path == nullptr) return std::nullopt;
  if (*path == '\0') return std::optional<std::string>();
  return std::optional<std::string>(path);
}

std::optional<std::string> instance_name_override() {
  const char* name = std::getenv("QUARROW_TEST_INSTANCE");
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

#else

bool automation_requested() { return false; }

std::optional<std::optional<std::string>> dialog_answer_override() { return std::nullopt; }

std::optional<std::string> instance_name_override() { return std::nullopt; }

#endif

}  // namespace shell
