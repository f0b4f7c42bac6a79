/*
 * Reads the test-build switches from the program's own arguments and the environment. Without the
 * test-hooks macro, each function returns its off answer without looking at either.
 */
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

DialogOverride dialog_answer_override() {
  const char* path = std::getenv("QUARROW_TEST_DIALOG_PATH");
  if (path == nullptr) return {};
  // Set but empty means a cancelled dialog, so tests can reach the cancel path; any other value is
  // the chosen path.
  if (*path == '\0') return {.kind = DialogOverride::Kind::kCancel, .path = {}};
  return {.kind = DialogOverride::Kind::kChoose, .path = path};
}

std::optional<std::string> instance_name_override() {
  const char* name = std::getenv("QUARROW_TEST_INSTANCE");
  // An empty name counts as unset, so the normal instance name applies.
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

#else

bool automation_requested() { return false; }

DialogOverride dialog_answer_override() { return {}; }

std::optional<std::string> instance_name_override() { return std::nullopt; }

#endif

}  // namespace shell
