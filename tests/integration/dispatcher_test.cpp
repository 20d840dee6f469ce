// The dispatcher as the shell drives it: exact names, arguments taken on the
// right thread, and the inline commands over real files under a temporary HOME.
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "settings.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zl::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The thread id is taken where the answer is given, so a test can tell an inline command, answered
// on the calling thread, from one that ran as a task.
struct Answer {
  bool ok = false;
  std::string json;
  std::thread::id thread;
};

// Collects the one answer of a call; shared with the task that gives it.
class AnswerBox {
 public:
  // The lambda holds a plain pointer to the box, so the box has to outlive the responder's call.
  // The tests keep it in a local shared_ptr until wait() has returned.
  Responder responder() {
    return Responder([this](bool ok, std::string json) {
      std::lock_guard lock(mutex_);
      answer_ = Answer{ok, std::move(json), std::this_thread::get_id()};
      // Notified with the lock still held: a waiter needs the same mutex to return from wait(), so
      // it cannot go on to drop the box while cv_ is still in use here.
      cv_.notify_all();
    });
  }
  // Looks without waiting. False means only that no answer has come yet, not that none will.
  bool answered() {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  // Waits for the answer; the bound only keeps a broken build from hanging the suite.
  Answer wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an answer that arrived before the wait began, as with inline commands,
    // and also spurious wakeups. On timeout the test is marked failed and an empty Answer with ok
    // == false comes back, so the caller still runs on.
    if (!cv_.wait_for(lock, std::chrono::minutes(1), [this] { return answer_.has_value(); })) {
      ADD_FAILURE() << "the call was never answered";
      return {};
    }
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

// The last three values are the same for each call, so calls in this file differ only in name,
// payload and responder.
Invocation make_call(std::string name, InvokePayload payload, Responder responder) {
  return Invocation{std::move(name), std::move(payload), std::move(responder), {"main", "zl://localhost", true}};
}

// Uses lstat, so a symbolic link is reported as itself and not as the file it points to. The mask
// drops the file type and keeps the permission bits with setuid, setgid and sticky. A path that
// cannot be read gives 0, which never equals an expected mode such as 0600, so a missing file
// fails the check.
mode_t permission_bits(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary home
// and its own state. The helpers stack up: send() reports how a call went, call() adds that it
// must be taken, and result() and refusal() add which way it must end.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    Settings settings = settings_default(home.data_root());
    // Points the client folder at a recognisable place inside the temporary home, so that
    // get_paths can be seen to fall back on the settings.
    settings.clientDir = (home.path() / "game").string();
    state = testing::shared_test_app_state(settings);
    context = CommandContext{state, AppHandle{}, home.data_root()};
  }

  // One call as seen from outside: whether the dispatcher accepted the name, what was answered,
  // and whether the answer was there before invoke_handler returned.
  struct Sent {
    bool taken;
    Answer answer;
    bool answered_before_return;
  };

  Sent send(const std::string& name, InvokePayload payload) {
    auto box = std::make_shared<AnswerBox>();
    const bool taken = invoke_handler(context, make_call(name, std::move(payload), box->responder()));
    // Has to be read before wait(), which would make it true for any answered call. A quick task
    // may also finish by now, so the tests assert this flag only for inline commands and never
    // assert that it is false.
    const bool early = box->answered();
    // A call that was not taken gets no answer from the dispatcher, so waiting for one would only
    // run into the one-minute bound.
    return {taken, taken ? box->wait() : Answer{}, early};
  }
  // For calls whose name must be known. A name that is not taken fails here, and the empty Answer
  // then has ok == false.
  Answer call(const std::string& name, const std::string& args) {
    Sent sent = send(name, InvokePayload::from_json(args));
    EXPECT_TRUE(sent.taken) << name;
    return sent.answer;
  }
  // The answer of a call that must succeed.
  std::string result(const std::string& name, const std::string& args) {
    Answer a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.json;
    return a.json;
  }
  // The counterpart of result(): the call must be rejected. The rejection travels as a JSON
  // string, so it is parsed back to plain text for comparison. If the answer is not a JSON string,
  // the parse throws and the test fails.
  std::string refusal(const std::string& name, const std::string& args) {
    Answer a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args << ": " << a.json;
    return nlohmann::json::parse(a.json).get<std::string>();
  }

  // Declared first on purpose of order: the constructor body needs its paths, and members are
  // destroyed in reverse, so the folder outlives the state and the context that refer to it.
  testing::TempHome home;
  std::shared_ptr<AppState> state;
  CommandContext context;
};

// Checks in one direction only: each entry of the table must be in the list, with the same way of
// running and no repeats. A listed name absent from the table passes, so a new command has to be
// added here as well as to the table.
TEST_F(DispatcherTest, TableHoldsOnlyTheProgramsCommandsEachWithItsWayOfRunning) {
  // The 35 names and how each runs; the table may still lack those whose bodies are not built.
  const std::map<std::string, Runs> all = {
      {"get_settings", at_once}, {"save_settings", at_once}, {"reset_settings", at_once},
      {"get_paths", at_once}, {"get_stats", at_once}, {"get_system_ram_mb", at_once},
      {"open_url", as_task}, {"open_dir", as_task}, {"read_skin_preview", as_task},
      {"detect_java", as_task}, {"launch_minecraft", as_stoppable_task}, {"stop_minecraft", as_task},
      {"game_running", as_task}, {"probe_servers", as_task}, {"sync_client", as_stoppable_task},
      {"config_presets_list", as_task}, {"config_preset_apply", as_task}, {"config_preset_delete", as_task},
      {"config_preset_from_build", as_task}, {"config_preset_import", as_task}, {"modrinth_search", as_task},
      {"modrinth_install", as_task}, {"import_build_zip", as_task}, {"check_build_mods", as_task},
      {"disable_build_mod", as_task}, {"base_mod_ids", as_task}, {"msauth_begin", as_task},
      {"msauth_poll", as_task}, {"msauth_refresh", as_task}, {"msauth_clear", as_task},
      {"msauth_signed_in", as_task}, {"msauth_configured", at_once}, {"secure_store_session", as_task},
      {"secure_load_session", as_task}, {"secure_clear_session", as_task},
  };
  // Guards the list itself: a map silently drops a repeated key, so a name typed twice would leave
  // fewer than 35 entries.
  ASSERT_EQ(all.size(), 35u);
  std::map<std::string, int> seen;
  for (const Command& c : command_table()) {
    const std::string name(c.name);
    ++seen[name];
    // Must be an ASSERT, since all.at() on the next line throws for an unknown name.
    ASSERT_TRUE(all.count(name)) << name;
    EXPECT_EQ(c.runs, all.at(name)) << name;
    EXPECT_EQ(seen[name], 1) << name << " is listed twice";
  }
}

TEST_F(DispatcherTest, OnlyTheExactNameIsKnownAndOtherCallsAreLeftUntouched) {
  // Near misses of real names: other case, blanks or a newline at either end, one letter less or
  // more. The explicit length 13 keeps the NUL after the 12 letters of get_settings, which a plain
  // C string would lose. The longest listed command has 24 characters, and the 29-character entry
  // goes past that.
  const std::vector<std::string> unknown = {
      "Get_settings", "GET_SETTINGS", "get_settings ", " get_settings", "get_settings\n", "get_setting",
      "get_settingss", std::string("get_settings\0", 13), "", "get_settings_and_more_than_24", "plugin:window|close",
      "Get_stats", "game_running ",
  };
  for (const std::string& name : unknown) {
    auto box = std::make_shared<AnswerBox>();
    Invocation call = make_call(name, InvokePayload::from_json(R"({"clientDir":"x"})"), box->responder());
    // std::move only casts here. The handler may take the contents out, and the checks below show
    // that it does so only once it has recognised the name.
    EXPECT_FALSE(invoke_handler(context, std::move(call))) << name;
    // Still the shell's to answer: nothing moved out, nothing answered.
    EXPECT_EQ(call.name, name);
    EXPECT_EQ(call.payload.json, R"({"clientDir":"x"})");
    EXPECT_TRUE(call.responder.pending()) << name;
    EXPECT_FALSE(box->answered()) << name;
  }
}

// For at_once commands the whole run, from reading the arguments to the answer, happens inside
// invoke_handler. The flag proves the timing and the thread id proves the place.
TEST_F(DispatcherTest, InlineCommandsAnswerBeforeReturningOnTheCallingThread) {
  for (const char* name : {"get_settings", "get_paths", "get_system_ram_mb", "msauth_configured"}) {
    Sent sent = send(name, InvokePayload::from_json("{}"));
    EXPECT_TRUE(sent.taken) << name;
    EXPECT_TRUE(sent.answered_before_return) << name;
    EXPECT_EQ(sent.answer.thread, std::this_thread::get_id()) << name;
    EXPECT_TRUE(sent.answer.ok) << name << ": " << sent.answer.json;
  }
  // The answer has to match the serialised snapshot byte for byte, not just carry the same values.
  EXPECT_EQ(result("get_settings", "{}"), settings_to_json(settings_snapshot(*state)));
  EXPECT_GT(nlohmann::json::parse(result("get_system_ram_mb", "{}")).get<uint64_t>(), 0u);
  // An inline refusal is found on the calling thread too.
  Sent refused = send("save_settings", InvokePayload::from_json("{}"));
  EXPECT_TRUE(refused.answered_before_return);
  EXPECT_FALSE(refused.answer.ok);
}

// Wrong arguments of a task command do not make invoke_handler return false. The name is known, so
// the call is taken, and the refusal comes later from the task as a rejection.
TEST_F(DispatcherTest, TaskCommandsTakeTheirArgumentsInTheTask) {
  struct Case {
    const char* name;
    InvokePayload payload;
    std::string expected;
  };
  // A payload that is an array counts as lacking the key, the same as an empty object, while a
  // bytes payload gets a text of its own. The texts are compared in full, so a change of wording
  // breaks this test.
  const std::vector<Case> cases = {
      {"open_url", InvokePayload::from_json("{}"),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", InvokePayload::from_json("[\"https://example.org\"]"),
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_dir", InvokePayload::from_json(R"({"path":5})"),
       "invalid args `path` for command `open_dir`: invalid type: integer `5`, expected a string"},
      {"read_skin_preview", InvokePayload::from_bytes({1, 2, 3}),
       "invalid args `path` for command `read_skin_preview`: command read_skin_preview expected a value for key "
       "path but the IPC call used a bytes payload"},
      // Past the arguments the body answers with its own error.
      {"open_url", InvokePayload::from_json(R"({"url":"http://example.org"})"),
       "Only secure https links can be opened."},
  };
  for (const Case& c : cases) {
    auto box = std::make_shared<AnswerBox>();
    // Copied because the cases are const and make_call moves its payload onward.
    InvokePayload payload = c.payload;
    EXPECT_TRUE(invoke_handler(context, make_call(c.name, std::move(payload), box->responder()))) << c.name;
    const Answer a = box->wait();
    // The test's own thread is still running, so its id cannot have been reused by the thread that
    // ran the task.
    EXPECT_NE(a.thread, std::this_thread::get_id()) << c.name;
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.json, json_string(c.expected)) << c.name;
  }
}

TEST_F(DispatcherTest, GetPathsWithoutAClientFolderUsesTheSettingsOne) {
  const std::string expected = result("get_paths", "{}");
  EXPECT_EQ(nlohmann::json::parse(expected)["client"], (home.path() / "game").string());
  EXPECT_EQ(nlohmann::json::parse(expected)["root"], home.data_root().string());
  // For an optional argument these all mean "not given": null, an empty string, a payload of null,
  // and an array. Only a value of the wrong type, such as false further down, is refused.
  for (const char* args : {R"({"clientDir":null})", R"({"clientDir":""})", "null", "[]"}) {
    EXPECT_EQ(result("get_paths", args), expected) << args;
  }
  const std::string other = (home.path() / "other").string();
  EXPECT_EQ(nlohmann::json::parse(result("get_paths", nlohmann::json{{"clientDir", other}}.dump()))["client"], other);
  EXPECT_EQ(refusal("get_paths", R"({"clientDir":false})"),
            "invalid args `clientDir` for command `get_paths`: invalid type: boolean `false`, expected a string");
}

// Strict means that a faulty record is refused as a whole, with neither the file nor the state in
// memory touched.
TEST_F(DispatcherTest, SaveSettingsReadsItsRecordStrictly) {
  const std::string before = settings_to_json(settings_snapshot(*state));
  const fs::path file = home.data_root() / "settings.json";
  // The column counts inside the settings value, not the whole payload. In
  // {"ramMb":2048,"ramMb":8192} the second key ends at character 21, so the duplicate is reported
  // there, before its value is read.
  EXPECT_EQ(refusal("save_settings", R"({"settings":{"ramMb":2048,"ramMb":8192}})"),
            "invalid args `settings` for command `save_settings`: duplicate field `ramMb` at line 1 column 21");
  EXPECT_EQ(refusal("save_settings", R"({"settings":null})"),
            "invalid args `settings` for command `save_settings`: invalid type: null, expected struct Settings at "
            "line 1 column 4");
  EXPECT_EQ(refusal("save_settings", "{}"),
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");
  // Checked after all three refusals together, so none of them may have written the file or
  // changed the snapshot.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(settings_to_json(settings_snapshot(*state)), before);

  // The change must show up in three places: the answer, the state in memory and the file on disk.
  // The answer holds the record as normalised, with " flat " trimmed to "flat", and not as sent.
  const std::string saved = result("save_settings", R"({"settings":{"ramMb":8192,"uiStyle":" flat "}})");
  EXPECT_EQ(nlohmann::json::parse(saved)["ramMb"], 8192);
  EXPECT_EQ(nlohmann::json::parse(saved)["uiStyle"], "flat");
  EXPECT_EQ(settings_snapshot(*state).ramMb, 8192u);
  EXPECT_EQ(nlohmann::json::parse(read_file(file))["ramMb"], 8192);

  // The defaults have to reach the shared state too, so both the answer and the snapshot go from
  // 8192 back to 4096.
  const std::string reset = result("reset_settings", "{}");
  EXPECT_EQ(nlohmann::json::parse(reset)["ramMb"], 4096);
  EXPECT_EQ(settings_snapshot(*state).ramMb, 4096u);
}

// Follows one session text through load, store, load, clear and load. An empty store answers null,
// and so do a successful store and clear.
TEST_F(DispatcherTest, SessionCommandsKeepTheTextInTheOwnerOnlyFileWithoutAKeychain) {
  const fs::path file = home.data_root() / "session.dat";
  EXPECT_EQ(result("secure_load_session", "{}"), "null");
  EXPECT_EQ(refusal("secure_store_session", R"({"data":null})"),
            "invalid args `data` for command `secure_store_session`: invalid type: null, expected a string");
  EXPECT_FALSE(fs::exists(file));

  // The stored text starts and ends with a blank, to show that it is kept exactly and neither
  // trimmed nor reformatted as JSON.
  EXPECT_EQ(result("secure_store_session", R"({"data":" {\"token\":\"t\"} "})"), "null");
  EXPECT_EQ(read_file(file), R"( {"token":"t"} )");
  // Only the owner may read or write the session, so the full mode is compared and any extra bit
  // fails.
  EXPECT_EQ(permission_bits(file), 0600u);
  // The text comes back as one JSON string, not as the object it happens to spell.
  EXPECT_EQ(result("secure_load_session", "{}"), json_string(R"( {"token":"t"} )"));

  EXPECT_EQ(result("secure_clear_session", "{}"), "null");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(result("secure_load_session", "{}"), "null");
  EXPECT_EQ(result("secure_clear_session", "{}"), "null");  // nothing stored: still fine
}

TEST_F(DispatcherTest, MicrosoftStatusCommandsNeverFailOnceTheirArgumentsAreRead) {
  EXPECT_EQ(result("msauth_configured", "{}"), "false");
  EXPECT_EQ(result("msauth_configured", R"({"clientId":null})"), "false");
  // A client id made of blanks counts as none, the same as a missing or null one. Blanks around a
  // real id do no harm.
  EXPECT_EQ(result("msauth_configured", R"({"clientId":" \t "})"), "false");
  EXPECT_EQ(result("msauth_configured", R"({"clientId":" 0000-app "})"), "true");
  EXPECT_EQ(refusal("msauth_configured", R"({"clientId":1})"),
            "invalid args `clientId` for command `msauth_configured`: invalid type: integer `1`, expected a string");

  const fs::path token = home.data_root() / "msa.dat";
  EXPECT_EQ(result("msauth_signed_in", "{}"), "false");
  // Placing a file by hand is enough to count as signed in, so this answer comes from the local
  // store and needs no sign-in exchange first.
  write_file(token, "refresh-token");
  EXPECT_EQ(result("msauth_signed_in", "{}"), "true");
  EXPECT_EQ(result("msauth_clear", "{}"), "null");
  EXPECT_FALSE(fs::exists(token));
  EXPECT_EQ(result("msauth_signed_in", "{}"), "false");
  // An unreadable store is "not signed in", not an error.
  fs::create_directories(token);
  // A folder at the token's path cannot be read as a file, which is how the test gets a read error
  // without changing permissions.
  EXPECT_EQ(result("msauth_signed_in", "{}"), "false");
}

TEST_F(DispatcherTest, GetStatsAnswersAtOnceFromTheStatisticsFile) {
  const fs::path stats = home.data_root() / "stats.json";
  // No file yet: zeros, and no folder is needed.
  Sent sent = send("get_stats", InvokePayload::from_json("{}"));
  EXPECT_TRUE(sent.answered_before_return);
  EXPECT_EQ(sent.answer.json, R"({"playTimeSecs":0,"sessions":0,"lastPlayed":null})");
  // The fields are in another order than in the answer, and one is unknown. The answer keeps its
  // own fixed order and leaves the extra field out.
  write_file(stats, R"({"sessions": 4, "playTimeSecs": 3600, "lastPlayed": 1765780000, "extra": [1]})");
  // Arguments are none: whatever the payload holds is not looked at.
  EXPECT_EQ(result("get_stats", R"({"clientDir":5})"), R"({"playTimeSecs":3600,"sessions":4,"lastPlayed":1765780000})");
  // One field of the wrong type discards the whole file: sessions is a string here, so the valid
  // 3600 seconds are answered as 0 too.
  write_file(stats, R"({"playTimeSecs": 3600, "sessions": "4"})");
  EXPECT_EQ(result("get_stats", "{}"), R"({"playTimeSecs":0,"sessions":0,"lastPlayed":null})");
}

// With no game started, both commands still succeed: game_running says false and stop_minecraft
// answers null, so stopping nothing is not an error.
TEST_F(DispatcherTest, GameCommandsRunAsTasksAndSucceedWithNothingToWatch) {
  Sent running = send("game_running", InvokePayload::from_json("{}"));
  EXPECT_TRUE(running.taken);
  EXPECT_NE(running.answer.thread, std::this_thread::get_id());
  EXPECT_EQ(running.answer.json, "false");
  EXPECT_EQ(result("stop_minecraft", "{}"), "null");
  // A malformed lock is no game, and it is left where it is.
  write_file(home.data_root() / "game.lock", "{\"pid\":\"12\"}");
  // The pid in the lock is a string instead of a number, which makes the lock malformed.
  EXPECT_EQ(result("game_running", "{}"), "false");
  EXPECT_TRUE(fs::exists(home.data_root() / "game.lock"));
}

// The machinery under the table, on a table of the test's own: the injected
// handle, the optional number, and the first refusal deciding.
TEST(DispatchTest, ArgumentsAreTakenInOrderAndInjectedOnesAreNeverRead) {
  std::vector<std::string> emitted;
  std::mutex emitted_mutex;
  // The task command calls this from another thread, hence the mutex. It captures the vector and
  // the mutex by reference, and both are declared before the handle so that they outlive it.
  AppHandle app_handle{[&](const std::string& channel, const std::string& payload) -> Status {
    std::lock_guard lock(emitted_mutex);
    emitted.push_back(channel + " " + payload);
    return {};
  }};
  const std::vector<Command> table = {
      command("emit_limit", takes(app, optional_u32("limit")), as_task,
              [](const AppHandle& handle, std::optional<uint32_t> limit) -> Result<nlohmann::json> {
                (void)handle.emit("test://limit", limit ? std::to_string(*limit) : "null");
                // The answer turns a missing limit into 0, while the emitted text says "null".
                // Together they show that the body received an empty optional and not a zero.
                return nlohmann::json(limit.value_or(0));
              }),
      command("two_texts", takes(text("first"), text("second")), at_once,
              [](const std::string& a, const std::string& b) { return nlohmann::json(a + b); }),
  };
  CommandContext context{testing::shared_test_app_state(), app_handle, {}};
  // Calls dispatch() with the local table, so these tests do not depend on the program's own
  // commands.
  auto run = [&](const char* name, const char* args) {
    auto box = std::make_shared<AnswerBox>();
    EXPECT_TRUE(dispatch(table, context, make_call(name, InvokePayload::from_json(args), box->responder())));
    return box->wait();
  };
  // "app" and "state" in the payload are not arguments.
  Answer a = run("emit_limit", R"({"app":1,"state":2,"limit":7})");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, "7");
  // Without a limit the command still runs, because only that argument is optional.
  EXPECT_EQ(run("emit_limit", "{}").json, "0");
  {
    std::lock_guard lock(emitted_mutex);
    EXPECT_EQ(emitted, (std::vector<std::string>{"test://limit 7", "test://limit null"}));
  }
  // Both arguments are wrong here: first is missing and second is a number. Only the first one is
  // reported, since reading stops at the first refusal.
  EXPECT_EQ(run("two_texts", R"({"second":1})").json,
            json_string("invalid args `first` for command `two_texts`: command two_texts missing required key first"));
  EXPECT_EQ(run("two_texts", R"({"first":"a","second":1})").json,
            json_string("invalid args `second` for command `two_texts`: invalid type: integer `1`, expected a string"));
  EXPECT_EQ(run("two_texts", R"({"first":"a","second":"b"})").json, R"("ab")");
}

// A body that throws, inline or as a task, is answered with a clear rejection
// and the launcher goes on.
TEST(DispatchTest, BodiesThatThrowAreRejectedWithAClearText) {
  // One body per kind of exception, run both ways: bad_alloc inline, the other two as tasks. An
  // exception that escaped dispatch or the task would leave the call without its answer.
  const std::vector<Command> table = {
      command("no_memory", takes(), at_once, []() -> Result<nlohmann::json> { throw std::bad_alloc(); }),
      command("bad_disk", takes(), as_task,
              []() -> Result<nlohmann::json> {
                throw std::filesystem::filesystem_error("read", std::make_error_code(std::errc::io_error));
              }),
      command("broken_stream", takes(), as_task, []() -> Result<nlohmann::json> {
        throw std::ios_base::failure("basic_ios::clear");
      }),
  };
  CommandContext context{testing::shared_test_app_state(), AppHandle{}, {}};
  auto run = [&](const char* name) {
    auto box = std::make_shared<AnswerBox>();
    EXPECT_TRUE(dispatch(table, context, make_call(name, InvokePayload::from_json("{}"), box->responder())));
    return box->wait();
  };
  const Answer memory = run("no_memory");
  EXPECT_FALSE(memory.ok);
  EXPECT_EQ(memory.json, json_string("The launcher ran out of memory."));
  const Answer disk = run("bad_disk");
  EXPECT_FALSE(disk.ok);
  // The text is built from the error code: errc::io_error is EIO, so it must read the same as an
  // error made from that errno. The word "read" given to the exception does not appear in it.
  EXPECT_EQ(disk.json, json_string(LauncherError::from_errno(EIO).display()));
  const Answer stream = run("broken_stream");
  EXPECT_FALSE(stream.ok);
  // rfind with position 0 tests for a prefix. Only the prefix is compared, because the rest of
  // what() for a stream failure depends on the standard library.
  EXPECT_EQ(nlohmann::json::parse(stream.json).get<std::string>().rfind("Filesystem error: ", 0), 0u) << stream.json;
}

}  // namespace
}  // namespace zl::commands
