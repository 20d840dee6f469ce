// One call of the page into the native core, as the shell hands it to the
// command dispatcher: the name, the arguments as sent, a one-shot responder
// and the record of where the call came from. No GTK here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zl {

// The arguments exactly as the page sent them: the raw JSON text (so record
// arguments can still be read strictly, duplicate keys included), or bytes.
struct InvokePayload {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string json = "{}";
  std::vector<std::uint8_t> bytes;

  static InvokePayload from_json(std::string text);
  static InvokePayload from_bytes(std::vector<std::uint8_t> bytes);
  bool is_bytes() const { return kind == Kind::Bytes; }
};

// Where a call came from. Commands pass it on; only the shell reads it.
struct InvokeAccess {
  std::string window_label;  // "main"
  std::string origin;        // "zl://localhost"
  bool local = false;        // the window's own embedded content
};

// The one way back to the caller. Move-only; the first of `resolve` and
// `reject` answers (from any thread, also concurrently), later ones do nothing.
// A responder dropped without an answer rejects with kDroppedAnswerText, so the
// page's promise never hangs.
class Responder {
 public:
  // Receives the single answer: ok, and the JSON text of the value or error.
  using Sink = std::function<void(bool ok, std::string json)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // `json` is the JSON text of the result ("null" for none).
  bool resolve(std::string json) const;
  // `json` is the JSON text of the error, as a rule a JSON string.
  bool reject(std::string json) const;
  // Rejects with `text` as a JSON string: the form the page shows.
  bool reject_text(std::string_view text) const;

  // True while it holds a call that has not been answered.
  bool pending() const;

 private:
  struct State {
    std::atomic<bool> answered{false};
    Sink sink;
  };
  bool answer(bool ok, std::string json) const;
  void drop();
  std::unique_ptr<State> state_;
};

inline constexpr std::string_view kDroppedAnswerText = "The command ended without giving an answer.";

struct Invocation {
  std::string name;
  InvokePayload payload;
  Responder responder;
  InvokeAccess access;
};

// The dispatcher of the program's own commands. Returns true when it took the
// call (it then answers through the responder, now or later); returns false,
// leaving the invocation untouched, when it knows no command of that name.
using InvokeHandler = std::function<bool(Invocation&&)>;

// The shell's own answers, shared by the shell and the dispatcher's argument reader.
std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// `text` as a JSON string literal.
std::string json_string(std::string_view text);

}  // namespace zl
