// zl-invoke NAME ['JSON-ARGS']: runs one command of the launcher through the
// real dispatcher and application state, without a window.
//
// The state is the launcher's own: settings from the data root under HOME,
// the shared HTTP client for the endpoints of ZARVO_ENDPOINTS_FILE (plain http
// to loopback when the file allows it), the system keychain (the fallback
// files when there is no session bus). Every event goes to standard error as
// one JSON line {"channel":…,"payload":…}; log records go there too. Standard
// output holds only the answer: the JSON result, or the rejection text.
//
// With --until-game-ends first, a command that started the game is followed
// until the game's end has been reported ("stopped" or "error"), so its
// output and its end appear as events too.
//
// Exit status: 0 answered, 1 rejected, 2 the tool itself could not run.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/app_id.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_once.hpp"
#include "endpoints.hpp"
#include "events.hpp"
#include "json/reader.hpp"
#include "paths.hpp"
#include "platform/keychain.hpp"
#include "platform/log.hpp"
#include "settings.hpp"
#include "state.hpp"

namespace {

constexpr const char* kUsage = "usage: zl-invoke [--until-game-ends] NAME ['JSON-ARGS']\n";
constexpr const char* kHelp =
    "Runs the launcher command NAME once with JSON-ARGS (default {}) and the launcher's own state\n"
    "under HOME, without a window. The answer goes to standard output; events and log records go\n"
    "to standard error.\n"
    "  --until-game-ends  after a command that started the game, wait until the game has ended\n"
    "  --help             print this text\n"
    "Exit status: 0 answered, 1 rejected, 2 the tool itself could not run.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "zl-invoke: %s\n", message.c_str());
  zl::log::flush();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  const bool until_game_ends = argc > 1 && std::string_view(argv[1]) == "--until-game-ends";
  if (until_game_ends) {
    --argc;
    ++argv;
  }
  // No command name begins with "-": such a word is an option this tool does not know.
  if (argc < 2 || argc > 3 || std::string_view(argv[1]).starts_with("-")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string name = argv[1];
  const std::string args = argc == 3 ? argv[2] : "{}";

  // Log records are written to standard output; keep it for the answer alone.
  const int answer_fd = ::dup(STDOUT_FILENO);
  if (answer_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return fail("cannot set up standard output");
  std::FILE* answer_out = ::fdopen(answer_fd, "w");
  if (!answer_out) return fail("cannot set up standard output");

  zl::json::Reader check(args);
  if (!check.skip_value() || !check.finish()) {
    return fail("the arguments are not JSON: " + check.error().description());
  }

  // Computed once, as the launcher does at start.
  const auto root = zl::data_root();
  if (!root) return fail(root.error().display());
  auto endpoints = zl::endpoints_from_environment();
  if (!endpoints) return fail(endpoints.error().display());
  auto state = zl::create_app_state(std::move(endpoints).value(), zl::load_settings_at_start(*root), zl::keychain::system_keychain(zl::config::kAppId));
  if (!state) return fail(fmt::format("Could not initialize networking: {}", state.error().display()));

  // The game's end is the last state event a launch sends.
  struct GameEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool seen = false;
  };
  auto game_end = std::make_shared<GameEnd>();
  zl::AppHandle printer = zl::commands::event_printer(stderr);
  zl::AppHandle events{[printer, game_end](const std::string& channel, const std::string& payload) {
    zl::Status printed = printer.emit(channel, payload);
    if (channel == zl::kLaunchStateEvent &&
        (payload.find("\"status\":\"stopped\"") != std::string::npos ||
         payload.find("\"status\":\"error\"") != std::string::npos)) {
      {
        std::lock_guard lock(game_end->mutex);
        game_end->seen = true;
      }
      game_end->cv.notify_all();
    }
    return printed;
  }};
  const auto handler = zl::commands::make_invoke_handler({std::move(state).value(), events, *root});
  const zl::commands::OnceAnswer answer = zl::commands::invoke_once(handler, name, args);
  if (until_game_ends && answer.ok) {
    std::unique_lock lock(game_end->mutex);
    game_end->cv.wait(lock, [&] { return game_end->seen; });
  }

  zl::log::flush();
  std::fflush(stdout);
  const std::string out = answer.printed() + "\n";
  std::fwrite(out.data(), 1, out.size(), answer_out);
  std::fclose(answer_out);
  return answer.ok ? 0 : 1;
}
