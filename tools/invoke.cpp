// The command driver: sends one page call through the program's real command handler on the
// stand-in shell and prints what the page would see. A developer tool for benchmarks and
// acceptance checks; it shows no window.
//
//   invoke COMMAND [JSON-ARGS]
//
// Each "percentage" text goes to standard error as it is emitted, one line each. On resolve
// the answer's JSON text goes to standard output (exit 0); on reject the rejection text, a
// string printed as such, goes to standard output (exit 1).
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "main/invoke_handler.h"
#include "main/job_control.h"
#include "shell/standin_shell.h"

namespace {

// The text a JSON string holds, or the JSON text itself for any other value.
std::string display_text(const std::string& json_text) {
  auto value = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json_text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: invoke COMMAND [JSON-ARGS]\n", stderr);
    return 2;
  }
  // The page sends an empty object when a command takes no arguments.
  auto args = nlohmann::ordered_json::parse(argc == 3 ? argv[2] : "{}", nullptr, false);
  if (args.is_discarded()) {
    std::fputs("invoke: JSON-ARGS is not valid JSON\n", stderr);
    return 2;
  }

  shell::StandinApp app([](const shell::EmittedEvent& event) {
    if (event.event != "percentage") return;
    std::fprintf(stderr, "%s\n", display_text(event.payload_json).c_str());
    std::fflush(stderr);
  });
  if (!app.state().manage(app::JobControl{})) return 2;

  shell::Answer answer = app.call(app::invoke_handler, argv[1], std::move(args));
  std::fprintf(stdout, "%s\n",
               answer.resolved ? answer.json.c_str() : display_text(answer.json).c_str());
  return answer.resolved ? 0 : 1;
}
