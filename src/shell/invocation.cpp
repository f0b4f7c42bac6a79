/*
 * Formats the rejection text for a call no command handler took.
 */
#include "shell/invocation.h"

#include <fmt/format.h>

namespace shell {

std::string command_not_found(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

}  // namespace shell
