/*
 * Checks that a Responder sends exactly one answer. Each case acts on a fresh responder in its own
 * scope, so the destructor runs before the collected answers are compared; that is how the
 * unanswered case gets its fixed rejection.
 */
#include "shell/responder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace shell {
namespace {

// Joins the answers as "resolve X;" or "reject X;", so a missing or second answer changes the
// text.
std::string render(const std::vector<Answer>& answers) {
  std::string out;
  for (const Answer& a : answers) out += (a.resolved ? "resolve " : "reject ") + a.json + ";";
  return out;
}

TEST(Responder, SendsExactlyOneAnswer) {
  struct Case {
    std::string_view name;
    void (*act)(Responder&);
    std::string_view want;
  };
  const Case cases[] = {
      {"resolve", [](Responder& r) { r.resolve(R"({"a":1})"); }, R"(resolve {"a":1};)"},
      {"reject quotes the message", [](Responder& r) { r.reject("已取消\"x\""); },
       R"(reject "已取消\"x\"";)"},
      {"reject_json sends the value", [](Responder& r) { r.reject_json("null"); }, "reject null;"},
      {"never answered", [](Responder&) {},
       R"(reject "internal error: the command sent no answer";)"},
      {"moved out then answered by the new owner",
       [](Responder& r) {
         // The moved-from r has no sink, so its destructor sends nothing.
         Responder other = std::move(r);
         EXPECT_TRUE(r.answered());
         other.resolve("1");
       },
       "resolve 1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Answer> answers;
    {
      Responder r([&](Answer a) { answers.push_back(std::move(a)); });
      EXPECT_FALSE(r.answered());
      c.act(r);
    }
    EXPECT_EQ(render(answers), c.want);
  }
}

}  // namespace
}  // namespace shell
