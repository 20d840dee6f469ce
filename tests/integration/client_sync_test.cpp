// The client sync against the client-pack stand-in: what it verifies,
// downloads and removes, the events it sends, and how it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/game.hpp"
#include "commands/invoke_once.hpp"
#include "core/sync/sync.hpp"
#include "json/reader.hpp"
#include "settings.hpp"
#include "standin/client_pack.hpp"
#include "support/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::PackRow;
using testing::read_file;
using testing::write_file;

// Every "sync://progress" payload a window was sent, in order.
class EventLog {
 public:
  // Hand this to the code under test: what it emits through the handle lands in recorder_, which
  // the queries below read back.
  AppHandle app() { return recorder_.handle(); }
  // Waits until an event of `phase` has been sent; false after `limit`.
  bool wait_for_phase(const std::string& phase, std::chrono::milliseconds limit) const {
    // The predicate tests the channel before it looks at the payload, so an event of another
    // channel is never asked for a "phase" key.
    return recorder_.wait_for(
        [&](const testing::RecordedEvent& e) { return is_progress(e) && e.payload["phase"] == phase; }, limit);
  }
  // Builds a fresh vector on each call, so a caller that keeps the result holds a snapshot; call
  // it again to see events sent since.
  std::vector<json> events() const {
    std::vector<json> out;
    for (const auto& e : recorder_.events()) {
      if (is_progress(e)) out.push_back(e.payload);
    }
    return out;
  }
  std::vector<json> of(const std::string& phase) const {
    std::vector<json> out;
    for (const json& e : events()) {
      if (e["phase"] == phase) out.push_back(e);
    }
    return out;
  }
  // One entry per event, so a phase reported several times in a row appears as often here.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const json& e : events()) out.push_back(e["phase"]);
    return out;
  }

 private:
  static bool is_progress(const testing::RecordedEvent& e) { return e.channel == sync::kSyncProgressEvent; }
  testing::EventRecorder recorder_;
};

// The phases in the order the sync may send them, each at least once where present.
bool phases_in_order(const std::vector<std::string>& phases) {
  // The position in this list is the rank of a phase. `at` holds the highest rank so far and may
  // stay or grow: checking, downloading, downloading, done gives 0, 1, 1, 3 and passes, while
  // downloading followed by checking gives 1, 0 and fails. A phase not in the list fails too; an
  // empty log passes.
  const std::vector<std::string> order = {"checking", "downloading", "cleaning", "done", "error"};
  size_t at = 0;
  for (const std::string& p : phases) {
    auto it = std::find(order.begin(), order.end(), p);
    if (it == order.end()) return false;
    const size_t index = static_cast<size_t>(it - order.begin());
    if (index < at) return false;
    at = index;
  }
  return true;
}

std::string bytes_of(size_t n, char fill) { return std::string(n, fill); }

// Gives each test its own home, app state, event log and pack server. A test adds rows to `pack`,
// puts existing files down with place(), then calls sync() and compares the answer, the events,
// the requests and the files on disk. The client folder itself is not created here, so a test can
// also check that a refused call left it absent.
class ClientSyncTest : public ::testing::Test {
 protected:
  ClientSyncTest() {
    // The settings name the same folder that sync() passes explicitly, which lets a test send a
    // blank folder and still look for the files under `client`.
    Settings settings = settings_default(home.data_root());
    settings.clientDir = client.string();
    state = testing::shared_test_app_state(settings);
  }

  // Runs sync_client through the dispatcher as the page would call it.
  commands::OnceAnswer sync_with(const std::string& manifest_text, const std::string& client_dir_json) {
    // The handler is new for each call, but `state` and `events` are shared: the busy flag carries
    // over and events pile up when a test syncs more than once.
    const auto handler = commands::make_invoke_handler({state, events.app(), home.data_root()});
    // Both arguments are pasted in as raw JSON, the doubled braces being fmt's escape for single
    // ones. Callers must therefore encode a path themselves, as sync() does with dump(); in return
    // a test can pass null or a value of the wrong type.
    return commands::invoke_once(handler, "sync_client",
                                 fmt::format(R"({{"manifest":{},"clientDir":{}}})", manifest_text, client_dir_json));
  }
  // The manifest is taken from the pack at the moment of the call, so rows and managed folders
  // must be added first.
  commands::OnceAnswer sync() { return sync_with(pack.manifest().dump(), json(client.string()).dump()); }

  // The refusal text of a failed answer.
  static std::string refusal(const commands::OnceAnswer& a) { return json::parse(a.json).get<std::string>(); }
  static json summary(const commands::OnceAnswer& a) { return json::parse(a.json); }

  // Creates the parent folders as well, and with them the client folder when it is not there yet.
  void place(const std::string& relative, const std::string& bytes) {
    fs::create_directories((client / relative).parent_path());
    write_file(client / relative, bytes);
  }

  // The order of these members matters, since they are initialised from top to bottom: `client` is
  // derived from `home`, `pack` needs `server`, and the constructor body uses the first two.
  testing::TempHome home;
  fs::path client = home.path() / "game";
  std::shared_ptr<AppState> state;
  EventLog events;
  standin::Server server;
  standin::ClientPack pack{server};
};

TEST_F(ClientSyncTest, AnUpToDateClientIsOnlyChecked) {
  // The fill is the first letter of the name, so both jars hold 1000 times 'm' and the text file
  // 1000 times 'c'. What is placed equals what is listed, so nothing is stale.
  for (const char* name : {"mods/a.jar", "mods/b.jar", "config/c.txt"}) {
    pack.add(PackRow(name, bytes_of(1000, name[0])));
    place(name, bytes_of(1000, name[0]));
  }
  PackRow unsized("options.txt", "keys");
  unsized.size = 0;  // always hashed
  pack.add(unsized);
  place("options.txt", "keys");
  PackRow other("mods/win.dll", "x");
  // An entry for another system is left out altogether: it is neither fetched nor counted, which
  // is why four files are verified below and not five.
  other.os = std::vector<std::string>{"windows"};
  pack.add(other);

  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":0,"removed":0,"verified":4,"skipped":0})"));
  // The manifest travels in the call's arguments, so a sync with nothing to fetch makes no request
  // to the pack server at all.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(fs::exists(client / "mods/win.dll"));
  EXPECT_TRUE(events.of("downloading").empty());
  const auto checking = events.of("checking");
  ASSERT_FALSE(checking.empty());
  EXPECT_EQ(checking.back()["completedFiles"], 4);
  EXPECT_EQ(checking.back()["totalFiles"], 4);
  EXPECT_EQ(checking.back()["totalBytes"], 3000);  // the unsized entry adds nothing
  EXPECT_EQ(checking.back()["message"], "Checking client files\u2026");
  EXPECT_EQ(events.phases().back(), "done");
  EXPECT_EQ(events.of("done").size(), 1u);
  // The byte counters of the done event are about downloads, so they are 0 here although the
  // checking phase reported 3000 bytes to look at.
  EXPECT_EQ(events.events().back(),
            json::parse(R"({"phase":"done","currentFile":null,"completedFiles":4,"totalFiles":4,)"
                        R"("downloadedBytes":0,"totalBytes":0,"message":"Client is up to date"})"));
  EXPECT_FALSE(state->busy.load());
}

TEST_F(ClientSyncTest, StaleFilesAreDownloadedByDigestLengthOrKind) {
  const std::string body = bytes_of(4096, 'j');
  pack.add(PackRow("mods/digest.jar", body));  // right length, wrong bytes
  place("mods/digest.jar", bytes_of(4096, 'x'));
  pack.add(PackRow("mods/length.jar", body));  // wrong length: not even hashed
  place("mods/length.jar", "short");
  pack.add(PackRow("mods/folder.jar", body));  // a folder stands there
  fs::create_directories(client / "mods/folder.jar");
  // Listed with a backslash but looked up below as mods/missing.jar: the separator has to be
  // normalised before the path is used on disk.
  pack.add(PackRow("mods\\missing.jar", body));
  pack.add(PackRow("mods/fresh.jar", body));
  place("mods/fresh.jar", body);

  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":4,"removed":0,"verified":1,"skipped":0})"));
  for (const char* name : {"mods/digest.jar", "mods/length.jar", "mods/folder.jar", "mods/missing.jar"}) {
    EXPECT_EQ(read_file(client / name), body) << name;
  }
  // One request for each stale file and none for fresh.jar, whose 4096 bytes are also absent from
  // the download total of 4 * 4096 = 16384.
  EXPECT_EQ(server.request_count(), 4u);
  EXPECT_TRUE(phases_in_order(events.phases()));
  const auto downloading = events.of("downloading");
  ASSERT_FALSE(downloading.empty());
  EXPECT_EQ(downloading.back()["completedFiles"], 4);
  EXPECT_EQ(downloading.back()["totalFiles"], 4);
  EXPECT_EQ(downloading.back()["downloadedBytes"], 4 * 4096);
  EXPECT_EQ(downloading.back()["totalBytes"], 4 * 4096);
  EXPECT_TRUE(downloading.back()["message"].is_null());
  EXPECT_TRUE(downloading.back()["currentFile"].is_string());
  EXPECT_EQ(events.events().back()["message"], "Updated: 4 downloaded, 0 removed");
}

TEST_F(ClientSyncTest, ARequiredFailureComesAfterTheRestAndNothingIsCleaned) {
  PackRow broken("mods/broken.jar", "never");
  // The last field limits how many requests the fault hits. With nullopt it stays on, so all three
  // attempts for this file get the 404.
  broken.fault = standin::Fault{standin::Fault::Kind::Status, 404, 0, {}, std::nullopt};
  pack.add(broken);
  for (int i = 0; i < 7; ++i) {
    PackRow row(fmt::format("mods/m{}.jar", i), bytes_of(100 + i, 'm'));
    // The delay keeps the other rows under way while the first one is failing, so the test can
    // tell whether a failure lets them finish.
    row.delay = std::chrono::milliseconds(100);
    pack.add(row);
  }
  // This row is in the manifest but does not apply here. It shows in the error event below:
  // totalFiles is 9, counting it, while totalBytes leaves out its 999 bytes.
  PackRow elsewhere("mods/mac-only.jar", bytes_of(999, 'q'));
  elsewhere.os = std::vector<std::string>{"macos"};
  pack.add(elsewhere);
  pack.manage("mods");
  // Unlisted and in a managed folder that also holds listed files, so a successful sync would
  // remove it. It has to survive when a required file fails.
  place("mods/stale.jar", "old");

  const auto answer = sync();
  ASSERT_FALSE(answer.ok);
  const std::string text = refusal(answer);
  // The broken row was added first, so its index on the server is 0, both in file_url(0) and in
  // the request path checked below.
  EXPECT_EQ(text, fmt::format("Could not download mods/broken.jar: Download failed with HTTP 404 \u2014 {}",
                              pack.file_url(0)));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(fs::exists(client / fmt::format("mods/m{}.jar", i))) << i;
  EXPECT_TRUE(fs::exists(client / "mods/stale.jar"));
  EXPECT_EQ(server.request_count(fmt::format("/pack/files/{}", 0)), 3u);  // every attempt
  EXPECT_TRUE(events.of("cleaning").empty());
  EXPECT_TRUE(events.of("done").empty());
  ASSERT_EQ(events.of("error").size(), 1u);
  // Starts with the 5 bytes of "never"; the loop adds 100 to 106, which is 721, for 726 in total.
  std::uint64_t applicable_bytes = 5;
  for (int i = 0; i < 7; ++i) applicable_bytes += 100 + i;
  EXPECT_EQ(events.events().back(),
            (json{{"phase", "error"}, {"currentFile", nullptr}, {"completedFiles", 0}, {"totalFiles", 9},
                  {"downloadedBytes", 0}, {"totalBytes", applicable_bytes}, {"message", text}}));
  EXPECT_FALSE(state->busy.load());
}

TEST_F(ClientSyncTest, AnOptionalFailureIsSkippedAndRetriedBytesAreNotCounted) {
  PackRow optional("resourcepacks/extra.zip", "extra");
  // This flag turns the same kind of failure that refuses a whole sync into a skipped file and a
  // log line.
  optional.optional = true;
  optional.fault = standin::Fault{standin::Fault::Kind::Status, 503, 0, {}, std::nullopt};
  pack.add(optional);
  PackRow flaky("mods/flaky.jar", bytes_of(50'000, 'f'));
  // The first answer breaks off after 20'000 of 50'000 bytes. If those stayed in the count, the
  // retry would bring it to 70'000, so the loop below holds each event to at most 50'000.
  flaky.fault = standin::Fault{standin::Fault::Kind::CutBody, 0, 20'000, {}, 1};  // the first attempt breaks off
  pack.add(flaky);
  // Has to exist before sync() runs, because the skip message is written during the sync.
  testing::LogCapture log("zarvo_launcher_lib::core::sync");

  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":1,"removed":0,"verified":0,"skipped":1})"));
  EXPECT_NE(log.text().find("optional file resourcepacks/extra.zip skipped: Download failed with HTTP 503"),
            std::string::npos)
      << log.text();
  const auto downloading = events.of("downloading");
  ASSERT_FALSE(downloading.empty());
  for (const json& e : downloading) EXPECT_LE(e["downloadedBytes"].get<std::uint64_t>(), 50'000u);
  EXPECT_EQ(downloading.back()["downloadedBytes"], 50'000);
  EXPECT_EQ(server.request_count("/pack/files/1"), 2u);  // the broken attempt and the retry
  // Two files are complete although one was downloaded: a skipped file counts as dealt with, so
  // the progress can still reach its total.
  EXPECT_EQ(downloading.back()["completedFiles"], 2);
  // The done event counts every applicable file, skipped ones too.
  EXPECT_EQ(events.events().back()["completedFiles"], 2);
  EXPECT_EQ(events.events().back()["message"], "Updated: 1 downloaded, 0 removed");
}

// A body is not taken past the size its entry declares (it could not pass
// the digest), and a name as long as the file system allows is written.
TEST_F(ClientSyncTest, DownloadsStopAtTheDeclaredSizeAndLongNamesAreWritten) {
  PackRow oversized("mods/small.jar", bytes_of(5'000'000, 'o'));
  // The server still offers 5'000'000 bytes while the entry declares 10. Being optional, the file
  // shows up as skipped, and its reason can be read from the log.
  oversized.size = 10;
  oversized.optional = true;
  pack.add(oversized);
  // The file name is 220 + 4 = 224 bytes long, which leaves little room for a temporary name made
  // by adding to it on file systems that stop at 255.
  const std::string long_name = "mods/" + bytes_of(220, 'n') + ".jar";
  pack.add(PackRow(long_name, bytes_of(2048, 'l')));
  testing::LogCapture log("zarvo_launcher_lib::core::sync");

  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":1,"removed":0,"verified":0,"skipped":1})"));
  EXPECT_NE(log.text().find("optional file mods/small.jar skipped: Network error: the response from " +
                            pack.file_url(0) + " is larger than the 10 bytes declared"),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(fs::exists(client / "mods/small.jar"));
  EXPECT_EQ(read_file(client / long_name), bytes_of(2048, 'l'));
  // The long name, without the five characters of "mods/", must be the only entry in the folder. A
  // partial small.jar or a leftover temporary would fail here.
  for (const auto& e : fs::directory_iterator(client / "mods")) {
    EXPECT_EQ(e.path().filename().string(), long_name.substr(5));
  }
}

TEST_F(ClientSyncTest, AtMostSixDownloadsRunAndTheyStartInOrder) {
  const size_t count = 14;
  for (size_t i = 0; i < count; ++i) {
    // Rows are named 00.jar to 13.jar and filled with 'a' to 'n', so each has content of its own.
    PackRow row(fmt::format("mods/{:02}.jar", i), bytes_of(2000, 'a' + static_cast<char>(i)));
    // Slow answers make the downloads overlap; without the delay the peak might never rise above
    // one and the upper limit would prove nothing.
    row.delay = std::chrono::milliseconds(150);
    pack.add(row);
  }
  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer)["downloaded"], count);
  EXPECT_LE(pack.peak_in_flight(), 6u);
  EXPECT_GT(pack.peak_in_flight(), 1u);
  // Holds row numbers in the order their requests arrived. With six at a time row 5 may come
  // first, since 0 + 5 >= 5, but row 6 may not; row 13 needs at least eight arrivals before it.
  const auto order = pack.request_order();
  ASSERT_EQ(order.size(), count);
  // Row k is taken only after k others were, and at most five of those are
  // still under way, so it cannot arrive before its k-5th predecessor.
  for (size_t rank = 0; rank < order.size(); ++rank) EXPECT_GE(rank + 5, order[rank]) << "rank " << rank;
}

TEST_F(ClientSyncTest, AFileListedTwiceIsNeverWrittenTwiceAtOnce) {
  testing::LogCapture log("zarvo_launcher_lib::core::sync");
  // Both spellings lead to the same file on disk. The delay is long enough for two simultaneous
  // downloads to show as a peak of two.
  for (const char* name : {"mods/dup.jar", "mods//dup.jar"}) {
    PackRow row(name, "same bytes");
    row.delay = std::chrono::milliseconds(200);
    pack.add(row);
  }
  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  // The entries are not merged: each is fetched and counted, one after the other, so the total is
  // 2 for one file on disk.
  EXPECT_EQ(summary(answer)["downloaded"], 2);
  EXPECT_EQ(pack.peak_in_flight(), 1u);
  EXPECT_EQ(read_file(client / "mods/dup.jar"), "same bytes");
  EXPECT_NE(log.text().find("mods/dup.jar is listed 2 times"), std::string::npos) << log.text();
}

TEST_F(ClientSyncTest, HostilePathsFailBeforeAnyFileIsTouched) {
  // Each path is paired with the exact refusal. The first string needs its length, 11, because a
  // plain literal would end at the NUL. The texts show the path after normalising: the backslash
  // in the drive path becomes a slash, and "/./" shrinks to nothing, which has a message of its
  // own.
  const std::pair<std::string, std::string> cases[] = {
      // The system would stop at the NUL: the file would land as "mods/a".
      {std::string("mods/a\0.jar", 11), R"(The manifest contains an unsafe file path and was rejected: "mods/a\0.jar")"},
      {"../outside.jar", "The manifest contains an unsafe file path and was rejected: ../outside.jar"},
      {"mods/../../x", "The manifest contains an unsafe file path and was rejected: mods/../../x"},
      {"C:\\x.jar", "The manifest contains an unsafe file path and was rejected: C:/x.jar"},
      {"~/x", "The manifest contains an unsafe file path and was rejected: ~/x"},
      {"/./", "The manifest contains an empty file path and was rejected: \"\""},
  };
  for (const auto& [path, message] : cases) {
    // A server and an event log for each case, so the counts below start from zero and belong to
    // one path.
    standin::Server own;
    standin::ClientPack hostile(own);
    // A harmless entry ahead of the bad one. It must not be fetched either, which shows that all
    // paths are checked before the first download.
    hostile.add(PackRow("mods/good.jar", "good"));
    hostile.add(PackRow(path, "evil"));
    EventLog log;
    const auto handler = commands::make_invoke_handler({state, log.app(), home.data_root()});
    const auto answer = commands::invoke_once(
        handler, "sync_client",
        fmt::format(R"({{"manifest":{},"clientDir":{}}})", hostile.manifest().dump(), json(client.string()).dump()));
    ASSERT_FALSE(answer.ok) << path;
    EXPECT_EQ(refusal(answer), message);
    EXPECT_EQ(own.request_count(), 0u) << path;
    EXPECT_FALSE(fs::exists(client / "mods/good.jar")) << path;
    // The error is the sole event: the refusal comes before even the checking phase is announced.
    ASSERT_EQ(log.events().size(), 1u) << path;
    EXPECT_EQ(log.events()[0]["phase"], "error");
    EXPECT_EQ(log.events()[0]["totalFiles"], 2);
  }
  // The client is home/game, so "../outside.jar" would have landed exactly here.
  EXPECT_FALSE(fs::exists(home.path() / "outside.jar"));
}

TEST_F(ClientSyncTest, TheCleanupKeepsListedFilesInRetainedFolders) {
  pack.add(PackRow("mods/keep.jar", "k"));
  place("mods/keep.jar", "k");
  pack.add(PackRow("mods/new.jar", "n"));
  place("mods/stale.jar", "s");
  place("mods/KEEP.jar", "a second copy only where case matters");
  place("mods/sub/old.jar", "o");
  place("config/untouched.txt", "c");  // managed, but no listed file lies under it
  // "/" and "." both come down to the client folder itself. Honouring them would put the whole
  // client up for cleaning, including config/untouched.txt, which has to stay.
  for (const char* m : {"mods", "config", "/", "."}) pack.manage(m);

  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  // The three removals are stale.jar, KEEP.jar and what lay in mods/sub, a folder that disappears
  // along with its old.jar.
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":1,"removed":3,"verified":1,"skipped":0})"));
  EXPECT_TRUE(fs::exists(client / "mods/keep.jar"));
  EXPECT_TRUE(fs::exists(client / "mods/new.jar"));
  EXPECT_FALSE(fs::exists(client / "mods/stale.jar"));
  EXPECT_FALSE(fs::exists(client / "mods/KEEP.jar"));
  EXPECT_FALSE(fs::exists(client / "mods/sub"));
  EXPECT_TRUE(fs::exists(client / "config/untouched.txt"));
  const auto cleaning = events.of("cleaning");
  ASSERT_EQ(cleaning.size(), 1u);
  // The counters here are the manifest's two files, both complete by now, and not the number of
  // files removed.
  EXPECT_EQ(cleaning[0], json::parse(R"({"phase":"cleaning","currentFile":null,"completedFiles":2,"totalFiles":2,)"
                                     R"("downloadedBytes":0,"totalBytes":0,"message":"Removing outdated files…"})"));
  EXPECT_EQ(events.events().back()["message"], "Updated: 1 downloaded, 3 removed");
  EXPECT_TRUE(phases_in_order(events.phases()));
}

TEST_F(ClientSyncTest, AStopEndsTheSyncBetweenFilesWithWholeFilesAndNoTemporaries) {
  // With six downloads at a time, 18 rows take at least three rounds of 300 ms, so a stop during
  // the first round leaves rows that were not yet requested.
  const size_t count = 18;
  // Length and letter both depend on the row: row 0 is 40'000 times 'a', row 17 is 40'017 times
  // 'r'. A cut or mixed-up file cannot pass for a whole one.
  auto bytes_of_row = [](size_t i) { return bytes_of(40'000 + i, 'a' + static_cast<char>(i)); };
  for (size_t i = 0; i < count; ++i) {
    PackRow row(fmt::format("mods/{:02}.jar", i), bytes_of_row(i));
    row.delay = std::chrono::milliseconds(300);  // slow answers: the stop lands while files are in flight
    pack.add(row);
  }
  pack.manage("mods");
  place("mods/stale.jar", "old");

  commands::OnceAnswer answer;
  // sync() blocks until it is finished, so it runs on its own thread while this one sends the
  // stop. `answer` is written there and may be read only after the join.
  std::thread syncing([&] { answer = sync(); });
  // The downloads' first report comes while the first files are still in flight.
  ASSERT_TRUE(events.wait_for_phase("downloading", std::chrono::seconds(60)));
  ASSERT_FALSE(pack.request_order().empty());
  // The player's "Стоп": no game runs, so the command asks the sync to stop.
  EXPECT_TRUE(commands::stop_minecraft(*state, home.data_root()).ok());
  syncing.join();

  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(refusal(answer), sync::kSyncStoppedText);
  EXPECT_LT(pack.request_order().size(), count);
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(client / "mods")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".zl-"), std::string::npos) << "a temporary was left: " << name;
    if (name == "stale.jar") continue;  // nothing is cleaned from a folder the stop left incomplete
    // The row number is read back from the name, so "07.jar" is compared with the bytes of row 7.
    const size_t i = std::stoul(name.substr(0, 2));
    EXPECT_EQ(read_file(entry.path()), bytes_of_row(i)) << name;
    ++kept;
  }
  // Each file that was requested is also complete on disk: the stop keeps new downloads from
  // starting but lets those in flight finish.
  EXPECT_EQ(kept, pack.request_order().size());
  EXPECT_TRUE(fs::exists(client / "mods/stale.jar"));
  EXPECT_TRUE(events.of("cleaning").empty());
  EXPECT_TRUE(events.of("done").empty());
  EXPECT_EQ(events.events().back()["phase"], "error");
  EXPECT_EQ(events.events().back()["message"], sync::kSyncStoppedText);
  EXPECT_FALSE(state->busy.load());

  // The request ended with its sync: a stop while nothing runs asks nothing of the next one.
  EXPECT_TRUE(commands::stop_minecraft(*state, home.data_root()).ok());
  const auto again = sync();
  ASSERT_TRUE(again.ok) << again.json;
  // The second run picks up where the first ended. Had 6 files been kept, it would download 12 and
  // verify 6, and, now complete, remove stale.jar.
  EXPECT_EQ(summary(again)["downloaded"], count - kept);
  EXPECT_EQ(summary(again)["verified"], kept);
  EXPECT_EQ(summary(again)["removed"], 1);
}

TEST_F(ClientSyncTest, AnEmptyPackIsCheckedOnceAndNeverCleaned) {
  // The folder is managed, but with no entries no listed file lies under it, so the player's own
  // file must not be treated as outdated.
  pack.manage("mods");
  place("mods/own.jar", "the player's");
  const auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(summary(answer), json::parse(R"({"downloaded":0,"removed":0,"verified":0,"skipped":0})"));
  EXPECT_TRUE(fs::exists(client / "mods/own.jar"));
  EXPECT_EQ(events.phases(), (std::vector<std::string>{"checking", "done"}));
  EXPECT_EQ(events.events()[0]["totalFiles"], 0);
  EXPECT_EQ(events.events()[1]["message"], "Client is up to date");
}

TEST_F(ClientSyncTest, RefusalsBeforeTheSyncSendNothing) {
  // Set by hand as if another operation held the flag. The refused call must leave it true,
  // because it belongs to that other operation.
  state->busy = true;
  auto busy = sync();
  ASSERT_FALSE(busy.ok);
  EXPECT_EQ(refusal(busy), "The launcher is already busy updating or starting the game.");
  EXPECT_TRUE(state->busy.load());
  state->busy = false;

  auto unreadable = sync_with(R"({"modpack":{"id":"x"}})", json(client.string()).dump());
  ASSERT_FALSE(unreadable.ok);
  // rfind with position 0 compares at the start of the text alone, so this is a prefix test:
  // whatever the reader adds after the field name is left open.
  EXPECT_EQ(refusal(unreadable).rfind("invalid args `manifest` for command `sync_client`: missing field `name`", 0), 0u)
      << refusal(unreadable);
  auto null_dir = sync_with(pack.manifest().dump(), "null");
  ASSERT_FALSE(null_dir.ok);
  EXPECT_EQ(refusal(null_dir).rfind("invalid args `clientDir` for command `sync_client`: ", 0), 0u);
  // Here the clientDir key is absent altogether, unlike the null above; both are refused.
  auto no_dir = commands::invoke_once(commands::make_invoke_handler({state, events.app(), home.data_root()}), "sync_client",
                                      R"({"manifest":{}})");
  EXPECT_FALSE(no_dir.ok);
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(state->busy.load());
  // None of the four refusals may go as far as creating the client folder.
  EXPECT_FALSE(fs::exists(client));
}

// The server's `endpoints` are the page's: whatever they hold, the sync runs.
TEST_F(ClientSyncTest, TheServersEndpointsNeverStopTheSync) {
  pack.add(PackRow("mods/a.jar", "a"));
  // The four values are null, a string, an object and a list with odd members, among them a port
  // above 65535. The client folder is shared, so the first round downloads a.jar and the later
  // ones find it in place.
  for (const char* endpoints : {"null", R"("a:25565")", R"({"host":"a"})", R"([null,7,{"host":"a"},{"port":70000}])"}) {
    SCOPED_TRACE(endpoints);
    json manifest = pack.manifest();
    manifest["modpack"]["server"]["endpoints"] = json::parse(endpoints);
    const auto answer = sync_with(manifest.dump(), json(client.string()).dump());
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(read_file(client / "mods/a.jar"), "a");
  }
}

// A manifest that is no record is refused with the reader's own words for it.
TEST_F(ClientSyncTest, AManifestThatIsNoRecordIsNamedInTheRefusal) {
  // These are raw JSON texts, pasted in where the manifest belongs. The empty list is refused for
  // its length and not for its type, unlike the other three.
  for (const auto& [manifest, why] : std::vector<std::pair<std::string, std::string>>{
           {"null", "invalid type: null"}, {R"("pack")", "invalid type: string"}, {"7", "invalid type: integer"},
           {"[]", "invalid length 0"}}) {
    SCOPED_TRACE(manifest);
    const auto answer = sync_with(manifest, json(client.string()).dump());
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(refusal(answer).rfind("invalid args `manifest` for command `sync_client`: " + why, 0), 0u)
        << refusal(answer);
  }
  // Arguments are read before the sync begins, so a manifest that cannot be read produces no
  // progress event, not even an error one.
  EXPECT_TRUE(events.events().empty());
}

TEST_F(ClientSyncTest, ABlankClientFolderMeansTheSettingsOne) {
  pack.add(PackRow("mods/a.jar", "a"));
  // The raw string is JSON, so its \t is decoded to a real tab: the folder sent is not empty, it
  // is made of whitespace alone.
  const auto answer = sync_with(pack.manifest().dump(), R"(" \t ")");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(read_file(client / "mods/a.jar"), "a");
}

// The macOS facts, straight through the core: keys fold case there.
TEST_F(ClientSyncTest, OnMacOsKeysAndManagedFoldersIgnoreCase) {
  pack.add(PackRow("mods/a.jar", "a"));
  place("Mods/A.jar", "a");  // the listed file's other spelling
  place("Mods/stale.jar", "s");
  pack.manage("Mods");
  // This test calls the core directly, so it parses the manifest itself; it must be checked for
  // success before it is dereferenced below.
  auto manifest = zl::json::read<sync::ClientManifest>(pack.manifest().dump());
  ASSERT_TRUE(manifest.ok());
  // This volume does not fold case, so the listed file is missing and gets downloaded.
  sync::SyncOptions options;
  // Replaces the wait with one that returns at once, so a pause the sync asks for costs no time
  // here.
  options.pause = [](std::chrono::milliseconds) {};
  auto summary = sync::run_sync(state->http_client, events.app(), *manifest, client, sync::macos_sync_host(), options);
  ASSERT_TRUE(summary.ok()) << summary.error().display();
  EXPECT_EQ(summary->downloaded, 1u);
  EXPECT_EQ(summary->removed, 1u);  // stale.jar; A.jar is kept as the listed file's other spelling
  EXPECT_TRUE(fs::exists(client / "Mods/A.jar"));
  EXPECT_FALSE(fs::exists(client / "Mods/stale.jar"));
}

TEST(ClientSyncInvokeTest, TheDriverSyncsAndPrintsEveryEvent) {
  testing::TempDir home;
  standin::Server server;
  standin::ClientPack pack(server);
  pack.add(PackRow("mods/a.jar", "alpha"));
  pack.add(PackRow("config/b.txt", "beta"));
  write_file(home / "endpoints.json", R"({"allowLoopbackHttp":true})");
  const fs::path client = home.path() / "game";
  // Goes through the zl_invoke driver instead of the handler in this process, so the endpoints
  // file is handed over by an environment variable and the result comes back as exit status,
  // answer, events and error text.
  const auto run = testing::run_zl_invoke(
      home.path(), "sync_client",
      fmt::format(R"({{"manifest":{},"clientDir":{}}})", pack.manifest().dump(), json(client.string()).dump()),
      {{"ZARVO_ENDPOINTS_FILE", (home / "endpoints.json").string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(json::parse(run.answer()), json::parse(R"({"downloaded":2,"removed":0,"verified":0,"skipped":0})"));
  EXPECT_EQ(read_file(client / "config/b.txt"), "beta");
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.front()["channel"], "sync://progress");
  EXPECT_EQ(run.events.back()["payload"]["phase"], "done");
  // The log lines are looked for in the error text, apart from the answer, which must parse as
  // JSON by itself.
  EXPECT_NE(run.err.find("syncing zarvo-main v1.0.0 (2 files) into " + client.string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("sync finished: 2 downloaded, 0 verified, 0 removed, 0 skipped"), std::string::npos);
}

}  // namespace
}  // namespace zl
