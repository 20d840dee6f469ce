/*
 * Carries one call's arguments and its single answer, plus the error texts that go with it. A
 * responder owns a state holding the sink and an atomic flag, and both explicit answers and the
 * rejection of a dropped responder go through one private method, where the flag decides who wins.
 * Moving a responder hands that state over, so the emptied one has nothing left to answer.
 */
#include "commands/invocation.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zl {

InvokePayload InvokePayload::from_json(std::string text) {
  InvokePayload p;
  p.kind = Kind::Json;
  p.json = std::move(text);
  return p;
}

InvokePayload InvokePayload::from_bytes(std::vector<std::uint8_t> bytes) {
  InvokePayload p;
  p.kind = Kind::Bytes;
  // The payload starts with "{}" as its JSON text, which must not linger beside the bytes.
  p.json.clear();
  p.bytes = std::move(bytes);
  return p;
}

Responder::Responder(Sink sink) : state_(std::make_unique<State>()) { state_->sink = std::move(sink); }

Responder& Responder::operator=(Responder&& other) noexcept {
  // The call held so far is rejected before the new one takes its place. Without this test,
  // self-assignment would reject and lose a call still waiting.
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() { drop(); }

void Responder::drop() {
  if (state_ && !state_->answered.load()) answer(false, json_string(kDroppedAnswerText));
  state_.reset();
}

bool Responder::answer(bool ok, std::string json) const {
  // The exchange tests and sets the flag in one step, so of two threads answering together just
  // one reads false and goes on.
  if (!state_ || state_->answered.exchange(true)) return false;
  // Only the winner touches the sink; it is released right after the answer.
  Sink sink = std::move(state_->sink);
  if (sink) sink(ok, std::move(json));
  return true;
}

bool Responder::resolve(std::string json) const { return answer(true, std::move(json)); }
bool Responder::reject(std::string json) const { return answer(false, std::move(json)); }
bool Responder::reject_text(std::string_view text) const { return answer(false, json_string(text)); }
bool Responder::pending() const { return state_ && !state_->answered.load(); }

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string json_string(std::string_view text) {
  // Invalid UTF-8 becomes U+FFFD rather than an exception.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zl
