// The answering end of one page call: sends exactly one Answer through the shell's sink.
// It does not know how the answer travels to the page; the sink does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/answer.h"

namespace shell {

class Responder {
 public:
  // Receives the one answer; may be called on any thread.
  using Sink = std::move_only_function<void(Answer)>;

  // The fixed rejection sent when a responder is destroyed without having answered.
  static constexpr std::string_view kUnansweredText = "internal error: the command sent no answer";

  explicit Responder(Sink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A responder that never answered (a bug) rejects with kUnansweredText, so no page call
  // waits forever; a moved-from responder sends nothing.
  ~Responder();

  // Resolves the call with json_text, a compact JSON text sent unchanged.
  void resolve(std::string json_text);
  // Rejects the call with message as a JSON string.
  void reject(std::string_view message);
  // Rejects the call with json_value, a compact JSON text sent unchanged.
  void reject_json(std::string json_value);
  // True once an answer was sent (also for a moved-from responder, which can send none).
  [[nodiscard]] bool answered() const { return !sink_; }

 private:
  void send(Answer answer);
  Sink sink_;
};

}  // namespace shell
