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
// Exit status: 0 answered, 1 rejected, 2 the tool itself could not run.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "config/app_id.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_once.hpp"
#include "endpoints.hpp"
#include "json/reader.hpp"
#include "paths.hpp"
#include "platform/keychain.hpp"
#include "platform/log.hpp"
#include "settings.hpp"
#include "state.hpp"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "zl-invoke: %s\n", message.c_str());
  zl::log::flush();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zl-invoke NAME ['JSON-ARGS']\n");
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

  const auto handler =
      zl::commands::make_invoke_handler({std::move(state).value(), zl::commands::event_printer(stderr), *root});
  const zl::commands::OnceAnswer answer = zl::commands::invoke_once(handler, name, args);

  zl::log::flush();
  std::fflush(stdout);
  const std::string out = answer.printed() + "\n";
  std::fwrite(out.data(), 1, out.size(), answer_out);
  std::fclose(answer_out);
  return answer.ok ? 0 : 1;
}
