// The dispatcher of the program's own commands: it matches the call's name
// byte for byte against one table, takes the arguments the command declares,
// and answers on the calling (main) thread or from a detached task.
//
// A command is one line of the table in dispatcher.cpp:
//
//   command("get_paths", takes(state, optional_text("clientDir")), at_once, get_paths),
//
// the name, the argument kinds in the order they are taken (the first refusal
// decides), whether it runs at once or as a task, and the body, which is
// called with the taken values and returns a Result (or a plain JSON value
// when it cannot fail). A task reads its arguments on its own thread, so an
// argument refusal comes from the task too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/invocation.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "json/write.hpp"
#include "state.hpp"

namespace zl::commands {

// What the injected kinds draw from. Shared, so a running task keeps the
// state alive whoever else lets go of it.
struct CommandContext {
  std::shared_ptr<AppState> state;
  AppHandle app;
  // The launcher's data root, computed once at start.
  std::filesystem::path data_root;
  // The launch or sync this task runs, registered when it was queued.
  std::shared_ptr<StoppableWork> work{};
};

// A stoppable task is a launch or sync: "Стоп" reaches it from the moment it is queued.
enum class Runs { AtOnce, AsTask, AsStoppableTask };
inline constexpr Runs at_once = Runs::AtOnce;
inline constexpr Runs as_task = Runs::AsTask;
inline constexpr Runs as_stoppable_task = Runs::AsStoppableTask;

struct Command {
  std::string_view name;
  Runs runs = Runs::AtOnce;
  // Takes the arguments from the call, runs the body and answers the call.
  using Runner = std::function<void(const CommandContext&, Invocation&)>;
  Runner run;
};

// --- Argument kinds ---------------------------------------------------------

namespace arg {

// The application state, injected; never read from the payload.
struct State {
  using Value = std::reference_wrapper<AppState>;
  Taken<Value> take(const CallArguments&, const CommandContext& context) const { return std::ref(*context.state); }
};

// The shared application state, for work that outlives the command (the game's exit watcher).
struct SharedState {
  using Value = std::shared_ptr<AppState>;
  Taken<Value> take(const CallArguments&, const CommandContext& context) const { return context.state; }
};

// The stoppable work of the task (registered anew when the command runs otherwise).
struct Work {
  using Value = std::shared_ptr<StoppableWork>;
  Taken<Value> take(const CallArguments&, const CommandContext& context) const {
    return context.work ? context.work : std::make_shared<StoppableWork>(*context.state);
  }
};

// The application handle (events to the window), injected; never read from the payload.
struct App {
  using Value = AppHandle;
  Taken<Value> take(const CallArguments&, const CommandContext& context) const { return context.app; }
};

// The data root, injected; never read from the payload.
struct DataRoot {
  using Value = std::filesystem::path;
  Taken<Value> take(const CallArguments&, const CommandContext& context) const { return context.data_root; }
};

struct Text {
  using Value = std::string;
  std::string_view key;
  Taken<Value> take(const CallArguments& args, const CommandContext&) const { return args.text(key); }
};

struct OptionalText {
  using Value = std::optional<std::string>;
  std::string_view key;
  Taken<Value> take(const CallArguments& args, const CommandContext&) const { return args.optional_text(key); }
};

struct OptionalU32 {
  using Value = std::optional<uint32_t>;
  std::string_view key;
  Taken<Value> take(const CallArguments& args, const CommandContext&) const { return args.optional_u32(key); }
};

// A record read from the raw text of its value by `read`.
template <typename T>
struct Record {
  using Value = T;
  std::string_view key;
  Result<T> (*read)(std::string_view json_text);
  Taken<Value> take(const CallArguments& args, const CommandContext&) const { return args.record<T>(key, read); }
};

}  // namespace arg

inline constexpr arg::State state{};
inline constexpr arg::SharedState shared_state{};
inline constexpr arg::App app{};
inline constexpr arg::Work work{};
inline constexpr arg::DataRoot root{};
constexpr arg::Text text(std::string_view key) { return {key}; }
constexpr arg::OptionalText optional_text(std::string_view key) { return {key}; }
constexpr arg::OptionalU32 optional_u32(std::string_view key) { return {key}; }
// By default the record's own strict reader (json/record.hpp).
template <typename T>
constexpr arg::Record<T> record(std::string_view key, Result<T> (*read)(std::string_view) = &json::read<T>) {
  return {key, read};
}

// The argument kinds of one command, in the order they are taken.
template <typename... Kinds>
constexpr std::tuple<Kinds...> takes(Kinds... kinds) {
  return {kinds...};
}

// --- Answers ----------------------------------------------------------------

namespace detail {

template <typename J>
inline constexpr bool is_json_value = nlohmann::detail::is_basic_json<J>::value;

template <typename J>
std::string json_text(const J& value) {
  return json::compact_text(nlohmann::ordered_json(value));
}

inline void answer(const Responder& responder, const Status& status) {
  if (status.ok()) responder.resolve("null");
  else responder.reject_text(status.error().display());
}

template <typename J, std::enable_if_t<is_json_value<J>, int> = 0>
void answer(const Responder& responder, const Result<J>& result) {
  if (result.ok()) responder.resolve(json_text(result.value()));
  else responder.reject_text(result.error().display());
}

template <typename J, std::enable_if_t<is_json_value<J>, int> = 0>
void answer(const Responder& responder, const J& value) {
  responder.resolve(json_text(value));
}

template <typename Kind, typename Value>
bool take_into(const Kind& kind, const CallArguments& args, const CommandContext& context, std::optional<Value>& slot,
               std::optional<ArgumentError>& refused) {
  auto taken = kind.take(args, context);
  if (auto* refusal = std::get_if<ArgumentError>(&taken)) {
    refused = std::move(*refusal);
    return false;
  }
  slot.emplace(std::move(std::get<0>(taken)));
  return true;
}

template <typename Body, typename... Kinds>
void take_and_run(const Body& body, const std::tuple<Kinds...>& kinds, const CommandContext& context,
                  Invocation& call) {
  const CallArguments args(call.name, call.payload);
  std::tuple<std::optional<typename Kinds::Value>...> values;
  std::optional<ArgumentError> refused;
  [&]<size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((take_into(std::get<I>(kinds), args, context, std::get<I>(values), refused) && ...));
  }(std::index_sequence_for<Kinds...>{});
  if (refused) return void(call.responder.reject_text(refused->text));
  answer(call.responder, std::apply([&](auto&... value) { return std::invoke(body, std::move(*value)...); }, values));
}

}  // namespace detail

template <typename... Kinds, typename Body>
Command command(std::string_view name, std::tuple<Kinds...> kinds, Runs runs, Body body) {
  return Command{name, runs, [kinds = std::move(kinds), body = std::move(body)](const CommandContext& context,
                                                                                 Invocation& call) {
                   detail::take_and_run(body, kinds, context, call);
                 }};
}

// --- Dispatch ---------------------------------------------------------------

// The program's commands.
const std::vector<Command>& command_table();

// The command named exactly `name` (same length, same bytes), if any.
const Command* find_command(const std::vector<Command>& table, std::string_view name);

// Takes the call when `table` has its name: answers it now, or moves it into a
// detached task that answers it, and returns true. Returns false, leaving the
// call untouched, for any other name (the shell then answers it).
bool dispatch(const std::vector<Command>& table, const CommandContext& context, Invocation&& call);

// `dispatch` over the program's commands.
bool invoke_handler(const CommandContext& context, Invocation&& call);

// The handler the shell installs:
//   shell.set_invoke_handler(make_invoke_handler({state, shell.app_handle(), data_root}));
InvokeHandler make_invoke_handler(CommandContext context);

}  // namespace zl::commands
