#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/system.hpp"
#include "settings.hpp"
#include "state.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;

// Puts a fake opener first on PATH; each call appends one line to a record
// file: the argument count, then each argument, separated by "|".
class FakeOpener {
 public:
  FakeOpener() {
    record_ = dir_ / "calls.txt";
    const fs::path script = dir_ / "xdg-open";
    testing::write_file(script, "#!/bin/sh\nline=\"$#\"; for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                    "printf '%s\\n' \"$line\" >> '" + record_.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }

  // Waits for `calls` calls to be recorded; returns the lines sorted (the
  // openers run concurrently).
  std::vector<std::string> wait_for(size_t calls) {
    auto lines = lines_now();
    for (int i = 0; i < 500 && lines.size() < calls; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines = lines_now();
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  std::vector<std::string> lines_now() {
    std::vector<std::string> lines;
    if (!fs::exists(record_)) return lines;
    std::string text = testing::read_file(record_), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

 private:
  testing::TempDir dir_;
  fs::path record_;
  std::string old_path_;
};

TEST(OpenUrlTest, OnlySecureLinksReachTheOpenerAsOneArgument) {
  FakeOpener opener;
  // Started in the environment the launcher itself was started with (here: with the fake opener first).
  AppState state = testing::test_app_state();
  const char* refused[] = {"HTTPS://example.com", "http://example.com", "https://", "https://user:pw@example.com/",
                           "https://exa mple.com", "https://example.com/\x01", "https://example.com/a\u00A0b",
                           "ftp://example.com", "javascript:alert(1)", "-https://example.com"};
  for (const char* url : refused) {
    auto r = commands::open_url(state, url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().display(), "Only secure https links can be opened.") << url;
  }
  ASSERT_TRUE(commands::open_url(state, "  https://example.com/a?b=c&d=e#f \n").ok());
  const auto lines = opener.wait_for(1);
  EXPECT_EQ(lines, (std::vector<std::string>{"1|https://example.com/a?b=c&d=e#f"}));
}

TEST(OpenUrlTest, MissingOpenerIsReported) {
  testing::TempDir empty;
  const std::string old = std::getenv("PATH");
  setenv("PATH", empty.path().c_str(), 1);
  AppState state = testing::test_app_state();
  setenv("PATH", old.c_str(), 1);
  auto r = commands::open_url(state, "https://example.com");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display().rfind("Could not open the sign-in page: ", 0), 0u);
}

class OpenDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.settings = settings_default(home.data_root());
    settings_normalise(state.settings, home.data_root());
  }
  testing::TempHome home;
  testing::TempDir elsewhere;
  FakeOpener opener;  // first: the state takes the environment with it
  AppState state = testing::test_app_state();
};

TEST_F(OpenDirTest, AllowedFoldersOpenByTheirCanonicalPath) {
  const fs::path root = home.data_root();
  const fs::path inside = root / "client" / "screenshots" / "new";
  ASSERT_TRUE(commands::open_dir(state, home.data_root(), "  " + inside.string() + " ").ok());
  EXPECT_TRUE(fs::is_directory(inside));
  ASSERT_TRUE(commands::open_dir(state, home.data_root(), root.string()).ok());
  // A link elsewhere that points into an allowed folder is allowed.
  fs::create_directory_symlink(root / "logs", elsewhere / "to-logs");
  ASSERT_TRUE(commands::open_dir(state, home.data_root(), (elsewhere / "to-logs").string()).ok());
  // A build's own folder is allowed.
  fs::create_directories(elsewhere / "build1");
  state.settings.builds.push_back({"b1", "Build", "", (elsewhere / "build1").string(), "1.20.1", "fabric", {}, ""});
  state.settings.builds.push_back({"b2", "Gone", "", (elsewhere / "deleted").string(), "1.20.1", "fabric", {}, ""});
  ASSERT_TRUE(commands::open_dir(state, home.data_root(), (elsewhere / "build1").string()).ok());

  const auto lines = opener.wait_for(4);
  const fs::path canonical_root = fs::canonical(root);
  std::vector<std::string> want = {"1|" + fs::canonical(inside).string(), "1|" + canonical_root.string(),
                                   "1|" + (canonical_root / "logs").string(),
                                   "1|" + fs::canonical(elsewhere / "build1").string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

TEST_F(OpenDirTest, OutsideFoldersAreRefusedAndNotCreated) {
  const std::string outside_text = "That folder is outside the launcher's own folders, so it was not opened.";
  fs::create_directories(home.data_root() / "b");
  const fs::path sibling = home.data_root().parent_path() / "Zarvo2";  // prefix of the text, not a child
  const fs::path cases[] = {elsewhere / "new" / "deep", sibling, "/", home.data_root() / ".." / "x"};
  for (const auto& p : cases) {
    auto r = commands::open_dir(state, home.data_root(), p.string());
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().display(), outside_text) << p;
  }
  EXPECT_FALSE(fs::exists(elsewhere / "new"));
  EXPECT_FALSE(fs::exists(sibling));
  // A link inside the client folder that points outside is refused too.
  fs::create_directory_symlink(elsewhere.path(), home.data_root() / "client" / "escape");
  auto r = commands::open_dir(state, home.data_root(), (home.data_root() / "client" / "escape").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), outside_text);
  auto blank = commands::open_dir(state, home.data_root(), " \t");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "There is no folder to open.");
  EXPECT_TRUE(opener.lines_now().empty());
}

// Texts that would be checked on one path and created on another: a NUL
// byte (cut by the system), a relative path (the working folder), a link
// followed by ".." (lexically inside, really outside). Each is refused and
// nothing is created anywhere.
TEST_F(OpenDirTest, TextsWhosePathIsNotWhatTheySayAreRefusedAndCreateNothing) {
  const fs::path client = home.data_root() / "client";
  fs::create_directories(client);
  fs::create_directories(elsewhere / "a" / "b");
  fs::create_directory_symlink(elsewhere / "a" / "b", client / "escape");
  const std::string outside_text = "That folder is outside the launcher's own folders, so it was not opened.";
  const std::pair<std::string, std::string> cases[] = {
      {(client / "escape" / ".." / "made").string(), outside_text},
      {(client / "new" / ".." / ".." / ".." / "made").string(), outside_text},
      {client.string() + std::string("/ok\0/../../made", 15),
       "The folder holds a NUL character, so it names no folder."},
      {"made/here", "The folder \"made/here\" is not a full path; choose a folder that begins with \"/\"."},
  };
  for (const auto& [text, want] : cases) {
    auto r = commands::open_dir(state, home.data_root(), text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().display(), want) << text;
  }
  EXPECT_FALSE(fs::exists(elsewhere / "a" / "made"));
  EXPECT_FALSE(fs::exists(client / "new"));
  EXPECT_FALSE(fs::exists(client / "ok"));
  EXPECT_FALSE(fs::exists("made"));
  EXPECT_TRUE(opener.lines_now().empty());
}

}  // namespace
}  // namespace zl
