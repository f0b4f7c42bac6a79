#include "main/invoke_handler.h"

#include <gtest/gtest.h>

#include "main/job_control.h"
#include "shell/json_text.h"
#include "shell/standin_shell.h"

namespace app {
namespace {

class InvokeHandler : public ::testing::Test {
 protected:
  InvokeHandler() { EXPECT_TRUE(app_.state().manage(JobControl{})); }
  // The default payload is an empty object, so a command that needs "filePath" meets a missing
  // key.
  shell::Answer call(std::string command,
                     shell::Payload payload = nlohmann::ordered_json::object()) {
    return app_.call(invoke_handler, std::move(command), std::move(payload));
  }
  // This is the same JobControl the handler finds, so its flags show what the commands did.
  JobControl& control() { return job_control_state(app_); }

  shell::StandinApp app_;
};

TEST_F(InvokeHandler, NamesMatchExactly) {
  for (std::string_view name :
       {"Cancel_split", "cancel_split ", " cancel_split", "cancel_spli", "check_output",
        "CHECK_OUTPUTS", "splitter_file\n", "splitter_files", "request_versio", "", "cancel"}) {
    SCOPED_TRACE(name);
    shell::Answer answer = call(std::string(name), nlohmann::ordered_json{{"filePath", "x"}});
    EXPECT_FALSE(answer.resolved);
    // invoke_handler returns false for each near-miss name, so the answer is the shell's own "not
    // found" rejection.
    EXPECT_EQ(answer.json, shell::to_json_string("Command " + std::string(name) + " not found"));
  }
  // No near-miss name reached cancel_split, so the flag stays false.
  EXPECT_FALSE(control().cancel->load());
}

TEST_F(InvokeHandler, CancelSplitSetsTheFlagAndAnswersNull) {
  struct Case {
    std::string_view name;
    shell::Payload payload;
  };
  const Case cases[] = {
      {"no arguments", nlohmann::ordered_json::object()},
      {"arguments ignored", nlohmann::ordered_json{{"filePath", 5}}},
      {"bytes ignored", std::vector<std::uint8_t>{1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is cleared per case so that the true read below comes from this case. The second
    // call shows that setting an already-set flag still answers null.
    control().cancel->store(false);
    shell::Answer first = call("cancel_split", c.payload);
    shell::Answer second = call("cancel_split", c.payload);
    EXPECT_TRUE(first.resolved && second.resolved);
    EXPECT_EQ(first.json, "null");
    EXPECT_EQ(second.json, "null");
    EXPECT_TRUE(control().cancel->load());
    // cancel_split sets only the cancel flag; running stays false.
    EXPECT_FALSE(control().running->load());
  }
}

TEST_F(InvokeHandler, ArgumentErrorsTouchNoFlag) {
  // The cancel flag starts true, so a rejected call that cleared it would show up below.
  control().cancel->store(true);
  for (std::string_view command : {"check_outputs", "splitter_file"}) {
    SCOPED_TRACE(command);
    shell::Answer answer = call(std::string(command));
    EXPECT_FALSE(answer.resolved);
    // The rejection names the missing key and the command, and the call is not resolved.
    EXPECT_EQ(answer.json, "\"invalid args `filePath` for command `" + std::string(command) +
                               "`: command " + std::string(command) +
                               " missing required key filePath\"");
  }
  EXPECT_TRUE(control().cancel->load());
  EXPECT_FALSE(control().running->load());
}

}  // namespace
}  // namespace app
