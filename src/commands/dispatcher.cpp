/*
 * Routes a call from the page to the body registered under its name. make_invoke_handler binds a
 * context to the fixed table, and dispatch looks the name up, then either runs the command on the
 * calling thread or moves the call into a spawned task. The stored runner takes the arguments,
 * calls the body and answers through the call's responder; a body that throws is turned into a
 * rejection. The small wrappers at the top fit functions with other parameters or results to the
 * values a table line can supply.
 */
#include "commands/dispatcher.hpp"

#include "commands/auth.hpp"
#include "commands/builds.hpp"
#include "commands/configs.hpp"
#include "commands/game.hpp"
#include "commands/java.hpp"
#include "commands/modcheck.hpp"
#include "commands/servers.hpp"
#include "commands/session.hpp"
#include "commands/settings_commands.hpp"
#include "commands/skin.hpp"
#include "commands/system.hpp"
#include "platform/no_throw.hpp"
#include "platform/tasks.hpp"
#include "settings.hpp"

namespace zl::commands {

namespace {

// Bodies that need more than their arguments: the keychain comes from the state.

Result<nlohmann::json> system_ram_mb() { return get_system_ram_mb(); }

// The answering code accepts JSON values, a Result of JSON or a Status, so the preview is
// converted here. A failed read returns early with its error, which becomes the rejection text.
Result<nlohmann::ordered_json> skin_preview(const std::string& path) {
  ZL_TRY(SkinPreview preview, read_skin_preview(path));
  return skin_preview_to_json(preview);
}

using std::filesystem::path;

// Only the keychain is passed on from the state, so the sign-in functions need not know AppState.
// The same holds for the session wrappers below.
Result<nlohmann::json> sign_out(AppState& state, const path& root) { return msauth_clear(state.keychain, root); }
Result<nlohmann::json> signed_in(AppState& state, const path& root) { return msauth_signed_in(state.keychain, root); }

// Gathers what the three networked sign-in steps need, so begin, poll and refresh work with the
// same client, endpoints, keychain and root. The clock goes in as a function: the time is read
// when a step asks for it, not when this bundle is built.
MicrosoftSignIn microsoft_sign_in(AppState& state, const path& root) {
  return {state.http_client, state.endpoints, state.keychain, root, [] { return std::chrono::system_clock::now(); }};
}
Result<nlohmann::ordered_json> begin_sign_in(AppState& state, const path& root,
                                             const std::optional<std::string>& client_id) {
  return msauth_begin(microsoft_sign_in(state, root), client_id);
}
// The parameters after root follow the order of the table line: clientId first, then deviceCode.
// If either is refused, this body does not run.
Result<nlohmann::ordered_json> poll_sign_in(AppState& state, const path& root, const std::optional<std::string>& client_id,
                                            const std::string& device_code) {
  return msauth_poll(microsoft_sign_in(state, root), client_id, device_code);
}
Result<nlohmann::ordered_json> refresh_sign_in(AppState& state, const path& root,
                                               const std::optional<std::string>& client_id) {
  return msauth_refresh(microsoft_sign_in(state, root), client_id);
}

// The session data is passed on as the text it arrived in; it is not parsed here.
Result<nlohmann::json> store_session(AppState& state, const path& root, const std::string& data) {
  return secure_store_session(state.keychain, root, data);
}
Result<nlohmann::json> load_session(AppState& state, const path& root) {
  return secure_load_session(state.keychain, root);
}
Result<nlohmann::json> clear_session(AppState& state, const path& root) {
  return secure_clear_session(state.keychain, root);
}

}  // namespace

// Built on the first call and kept until the program ends, with initialisation that is safe across
// threads. In each line the kinds must stand in the order of the body's parameters. The compiler
// catches a mismatch of types but not two swapped texts: for config_preset_apply, "id" and
// "clientDir" are both strings, so exchanging them would still build. An at_once body holds up the
// calling thread until it returns, so slow work belongs in a task.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // Settings, folders, memory.
      command("get_settings", takes(state), at_once, get_settings),
      command("save_settings", takes(state, root, record<Settings>("settings", settings_from_value)), at_once,
              save_settings),
      command("reset_settings", takes(state, root), at_once, reset_settings),
      command("get_paths", takes(state, root, optional_text("clientDir")), at_once, get_paths),
      command("get_system_ram_mb", takes(), at_once, system_ram_mb),
      // The game.
      command("get_stats", takes(root), at_once, get_stats),
      command("launch_minecraft", takes(shared_state, root, app, work, record<LaunchOptions>("options")),
              as_stoppable_task, launch_minecraft),
      command("game_running", takes(state, root), as_task, game_running),
      command("stop_minecraft", takes(state, root), as_task, stop_minecraft),
      command("probe_servers", takes(record<std::vector<core::ServerEndpoint>>("endpoints")), as_task, probe_servers),
      command("sync_client",
              takes(state, root, app, work, record<sync::ClientManifest>("manifest"), text("clientDir")),
              as_stoppable_task, sync_client),
      // Links, folders and skin files.
      command("open_url", takes(state, text("url")), as_task, open_url),
      command("open_dir", takes(state, root, text("path")), as_task, open_dir),
      command("read_skin_preview", takes(text("path")), as_task, skin_preview),
      // Config presets.
      command("config_presets_list", takes(root), as_task, config_presets_list),
      command("config_preset_apply", takes(root, text("id"), text("clientDir")), as_task, config_preset_apply),
      command("config_preset_delete", takes(root, text("id")), as_task, config_preset_delete),
      command("config_preset_from_build", takes(root, text("name"), text("clientDir")), as_task, config_preset_from_build),
      command("config_preset_import", takes(root, text("name"), text("source")), as_task, config_preset_import),
      // Java runtimes on this machine.
      command("detect_java", takes(state, root), as_task, detect_java),
      // A player's build against the server's pack.
      command("check_build_mods", takes(text("baseDir"), text("buildDir"), text("minecraft"), text("loaderVersion")),
              as_task, check_build_mods_command),
      command("disable_build_mod", takes(text("buildDir"), text("file")), as_task, disable_build_mod),
      command("base_mod_ids", takes(text("baseDir")), as_task, base_mod_ids_command),
      // Content and archives for a player's builds.
      command("modrinth_search",
              takes(state, text("query"), text("projectType"), text("loader"), text("gameVersion"), optional_u32("limit")),
              as_task, modrinth_search),
      command("modrinth_install",
              takes(state, root, text("projectId"), text("projectType"), text("clientDir"), text("loader"), text("gameVersion")),
              as_task, modrinth_install_command),
      command("import_build_zip", takes(text("zipPath"), text("destDir")), as_task, import_build_zip_command),
      // Microsoft sign-in.
      command("msauth_begin", takes(state, root, optional_text("clientId")), as_task, begin_sign_in),
      command("msauth_poll", takes(state, root, optional_text("clientId"), text("deviceCode")), as_task, poll_sign_in),
      command("msauth_refresh", takes(state, root, optional_text("clientId")), as_task, refresh_sign_in),
      // Microsoft sign-in without the network. The secret commands reach the
      // keychain, which may stall, so none runs on the main thread.
      command("msauth_clear", takes(state, root), as_task, sign_out),
      command("msauth_signed_in", takes(state, root), as_task, signed_in),
      command("msauth_configured", takes(optional_text("clientId")), at_once, msauth_configured),
      // The front end's back-end session.
      command("secure_store_session", takes(state, root, text("data")), as_task, store_session),
      command("secure_load_session", takes(state, root), as_task, load_session),
      command("secure_clear_session", takes(state, root), as_task, clear_session),
  };
  return table;
}

// Scans from the front, so if two entries shared a name the first would win. The pointer refers
// into `table` and is good only while that vector lives unchanged.
const Command* find_command(const std::vector<Command>& table, std::string_view name) {
  for (const Command& c : table) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

namespace {

// A body that throws is answered with the error's text, never ends the launcher.
void run_answering_throws(const Command::Runner& run, const CommandContext& context, Invocation& call) {
  // The runner evaluates the body before it sends an answer, so when the body throws nothing has
  // been sent yet and this rejection is the call's first answer.
  if (auto thrown = platform::catching([&] { run(context, call); })) {
    call.responder.reject_text(thrown->display());
  }
}

}  // namespace

// The lookup comes before any move, which is what lets the caller go on using the call after
// false. True means only that the call was taken: its answer may be a rejection, or may still be
// on its way from a task.
bool dispatch(const std::vector<Command>& table, const CommandContext& context, Invocation&& call) {
  const Command* command = find_command(table, call.name);
  if (!command) return false;
  if (command->runs == Runs::AtOnce) {
    // Moved into a local so the caller's call is given up here just as it is for a task.
    Invocation taken = std::move(call);
    run_answering_throws(command->run, context, taken);
    return true;
  }
  // std::function needs a copyable closure; the call itself moves only once.
  auto held = std::make_shared<Invocation>(std::move(call));
  // The task may outlive the caller's context, so it gets its own copy; the shared pointer inside
  // keeps the state alive until the task is done. A copy also lets the work be set for this task
  // alone.
  CommandContext task_context = context;
  // Registered here, in the order the page asked, before the task can start.
  if (command->runs == Runs::AsStoppableTask) task_context.work = std::make_shared<StoppableWork>(*context.state);
  // The runner is copied too, so the task does not depend on the table entry. The call is reached
  // through the shared pointer because the runner needs to modify it, while by-value captures are
  // const inside this lambda.
  tasks::spawn([run = command->run, task_context, held] { run_answering_throws(run, task_context, *held); });
  return true;
}

// Tests or other callers with their own table can use dispatch directly; this one is tied to
// command_table.
bool invoke_handler(const CommandContext& context, Invocation&& call) {
  return dispatch(command_table(), context, std::move(call));
}

// The handler owns its context by value, so it holds a share of the state for as long as the shell
// keeps the handler or a copy of it. Each call borrows that context, and dispatch copies it only
// when a task is started.
InvokeHandler make_invoke_handler(CommandContext context) {
  return [context = std::move(context)](Invocation&& call) { return invoke_handler(context, std::move(call)); };
}

}  // namespace zl::commands
