#include "shell/responder.h"

#include <cassert>
#include <utility>

#include "shell/json_text.h"

namespace shell {

Responder::Responder(Sink sink) : sink_(std::move(sink)) { assert(sink_); }

Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) send({false, to_json_string(kUnansweredText)});
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send({false, to_json_string(kUnansweredText)});
}

void Responder::resolve(std::string json_text) { send({true, std::move(json_text)}); }

void Responder::reject(std::string_view message) { send({false, to_json_string(message)}); }

void Responder::reject_json(std::string json_value) { send({false, std::move(json_value)}); }

void Responder::send(Answer answer) {
  // A second answer is a bug of the command; the page has its answer already.
  assert(sink_ && "a page call is answered exactly once");
  if (!sink_) return;
  // Taken out first, so the responder counts as answered even if the sink throws.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

}  // namespace shell
