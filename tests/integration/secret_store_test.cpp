// The secret store's rules against a scripted keychain, and the fallback files
// for real with libsecret and no session bus at all.
#include "config/app_id.hpp"
#include "commands/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "commands/auth.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using keychain::Failure;
using testing::read_file;
using testing::write_file;

constexpr const char* kSecret = "s3cr3t-value";  // must never show up in a log line

// Uses lstat, so a symbolic link reports itself and not its target. The result keeps the file type
// bits, so comparing it with S_IFREG | 0600 checks for a regular file and its permissions at once.
// A missing file gives 0, which matches no such comparison.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// A keychain whose steps fail on request; items are keyed by account.
struct ScriptedKeychain {
  // KeepsNothing and KeepsOther both report success without keeping the value given. They can be
  // noticed only by reading the item back after the set.
  enum class Set { Works, Fails, KeepsNothing, KeepsOther };
  // The two failing modes answer before the items are looked at, so an item can be present and yet
  // unreadable.
  enum class Get { Works, Fails, NotUtf8 };
  std::map<std::string, std::string> items;
  bool open_fails = false;
  Set set = Set::Works;
  Get get = Get::Works;
  bool delete_fails = false;

  // The callbacks hold a pointer to this object, so the returned Keychain must not outlive it.
  // They read the switches at each call, so a test can change how the keychain behaves between two
  // operations.
  keychain::Keychain keychain() {
    return keychain::Keychain{
        [this](std::string_view service, std::string_view account) -> std::variant<keychain::Entry, Failure> {
          // With no Entry handed out, the set, get and delete steps cannot be reached.
          if (open_fails) return Failure{Failure::Kind::Other, "open failed"};
          return keychain::Entry{std::string(service), std::string(account)};
        },
        [this](const keychain::Entry& e, std::string_view value) -> std::optional<Failure> {
          switch (set) {
            case Set::Fails: return Failure{Failure::Kind::Other, "set failed"};
            case Set::KeepsNothing: return std::nullopt;
            // Storing "abc" leaves "abc!" while reporting success, so a read-back finds an item
            // but not the right one.
            case Set::KeepsOther: items[e.account] = std::string(value) + "!"; return std::nullopt;
            case Set::Works: items[e.account] = std::string(value); return std::nullopt;
          }
          return std::nullopt;
        },
        [this](const keychain::Entry& e) -> std::variant<std::string, Failure> {
          if (get == Get::Fails) return Failure{Failure::Kind::Other, "get failed"};
          if (get == Get::NotUtf8) return Failure{Failure::Kind::NotUtf8, "not UTF-8"};
          auto it = items.find(e.account);
          if (it == items.end()) return Failure{Failure::Kind::NoEntry, "no entry"};
          return it->second;
        },
        [this](const keychain::Entry& e) -> std::optional<Failure> {
          if (delete_fails) return Failure{Failure::Kind::Other, "delete failed"};
          // Nothing to erase is reported as NoEntry and not as Other, so the store can tell
          // "already gone" from a removal that was refused.
          if (items.erase(e.account) == 0) return Failure{Failure::Kind::NoEntry, "no entry"};
          return std::nullopt;
        },
    };
  }
};

// Fixture for the scripted tests. It holds no keychain: each test builds its own, and the table
// tests build one for each case, so items and switches do not carry over. The log does carry over
// within a test.
class SecretStoreTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path root = home.data_root();
  fs::path file = root / "session.dat";
  testing::LogCapture log{kSessionLogTarget};

  // Also runs for the tests of the derived fixture, so a secret that slips into a captured message
  // fails whichever test caused it.
  void TearDown() override { EXPECT_EQ(log.text().find(kSecret), std::string::npos) << log.text(); }
};

// Storing tries the keychain first and reads the value back. If opening, setting or the read-back
// comparison fails, the value goes to the file with one warning and the store still succeeds. If
// the keychain kept it, an older file is removed.
TEST_F(SecretStoreTest, Store) {
  using Set = ScriptedKeychain::Set;
  struct Case {
    const char* name;
    bool open_fails;
    Set set;
    std::optional<std::string> old_file;
    std::string value;
    std::optional<std::string> item_after;  // the keychain's item afterwards
    bool in_file;                           // the value lives in the file afterwards
    const char* warning;                    // the one warning logged, or "" for none
  };
  const std::string secret = kSecret;
  // In the last case the keychain is left holding the secret with "!" added while the right value
  // is in the file. That is harmless to a later load because the file takes precedence over the
  // item.
  const Case cases[] = {
      {"keychain works", false, Set::Works, std::nullopt, secret, secret, false, ""},
      {"keychain replaces an older file", false, Set::Works, "old", secret, secret, false, ""},
      {"blanks around are kept", false, Set::Works, std::nullopt, " " + secret + " ", " " + secret + " ", false, ""},
      {"open fails", true, Set::Works, std::nullopt, secret, std::nullopt, true,
       "no usable OS credential store (Secure storage is unavailable: open failed); keeping the secret in a file"},
      {"set fails", false, Set::Fails, "old", secret, std::nullopt, true,
       "no usable OS credential store (Secure storage is unavailable: set failed); keeping the secret in a file"},
      {"set keeps nothing", false, Set::KeepsNothing, std::nullopt, secret, std::nullopt, true,
       "no usable OS credential store (The credential store did not keep the value: no entry); keeping the "
       "secret in a file"},
      {"set keeps something else", false, Set::KeepsOther, std::nullopt, secret, secret + "!", true,
       "no usable OS credential store (The credential store returned a different value than it was given.); "
       "keeping the secret in a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case; the first two cases expect no file afterwards, and a
    // leftover would blur where it came from.
    fs::remove_all(root);
    if (c.old_file) write_file(file, *c.old_file);
    ScriptedKeychain kc;
    kc.open_fails = c.open_fails;
    kc.set = c.set;
    const size_t logged = log.records().size();

    ASSERT_TRUE(store_secret(kc.keychain(), kSessionAccount, file, c.value).ok());

    // The count is checked first because operator[] on a map would insert an empty item for a
    // missing key.
    EXPECT_EQ(kc.items.count("session") ? std::optional(kc.items["session"]) : std::nullopt, c.item_after);
    if (c.in_file) {
      EXPECT_EQ(read_file(file), c.value);
      // The value may be read by its owner alone, also when the file replaces an older one, as in
      // the "set fails" case.
      EXPECT_EQ(mode_of(file), S_IFREG | 0600);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_TRUE(testing::logged_since(log, logged, c.warning));
  }
}

TEST_F(SecretStoreTest, BlankValueDeletesEverywhere) {
  // U+00A0 and U+2028 are a no-break space and a line separator: blank by Unicode rules though not
  // by ASCII ones. Each text must clear the item and the file, not be stored as a secret.
  for (const char* blank : {"", " ", "\t\r\n", "\u00A0\u2028"}) {
    ScriptedKeychain kc;
    kc.items["session"] = kSecret;
    write_file(file, kSecret);
    ASSERT_TRUE(store_secret(kc.keychain(), kSessionAccount, file, blank).ok());
    EXPECT_TRUE(kc.items.empty());
    EXPECT_FALSE(fs::exists(file));
    auto read = read_secret(kc.keychain(), kSessionAccount, file);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->has_value());
  }
  // Checked once after all four texts: deleting through a working keychain logs nothing.
  EXPECT_TRUE(log.records().empty());
}

TEST_F(SecretStoreTest, Read) {
  using Get = ScriptedKeychain::Get;
  struct Case {
    const char* name;
    bool open_fails;
    Get get;
    std::optional<std::string> item;
    std::optional<std::string> file_content;
    std::optional<std::string> expected;
    // Whether a file exists after the read; it is false both when a file was removed and when
    // there was none to begin with.
    bool file_kept;
    const char* warning;
  };
  const std::string secret = kSecret;
  // A file that is blank or not UTF-8 is dropped and the read gives nothing. In "tok\xC3(en" the
  // byte 0xC3 opens a two-byte sequence, but "(" cannot continue it. An unusable item is left in
  // place instead, and a keychain that fails costs a warning, not an error.
  const Case cases[] = {
      // The file is written only when the keychain could not take a value, and
      // removed when it could: a file there was stored last.
      {"the file wins over an older item", false, Get::Works, secret, "from file", "from file", true, ""},
      {"no file: the item", false, Get::Works, secret, std::nullopt, secret, false, ""},
      {"blank item, no file", false, Get::Works, " \n", std::nullopt, std::nullopt, false, ""},
      {"no item: the file as stored", false, Get::Works, std::nullopt, " " + secret + "\n", " " + secret + "\n",
       true, ""},
      {"nothing anywhere", false, Get::Works, std::nullopt, std::nullopt, std::nullopt, false, ""},
      {"blank file is removed", false, Get::Works, std::nullopt, "\n", std::nullopt, false, ""},
      {"non-UTF-8 file is removed", false, Get::Works, std::nullopt, "tok\xC3(en", std::nullopt, false, ""},
      {"keychain fails", false, Get::Fails, secret, std::nullopt, std::nullopt, false,
       "could not read the OS credential store: Secure storage is unavailable: get failed"},
      {"non-UTF-8 item", false, Get::NotUtf8, secret, std::nullopt, std::nullopt, false,
       "could not read the OS credential store: Secure storage is unavailable: not UTF-8"},
      {"keychain cannot be opened", true, Get::Works, secret, std::nullopt, std::nullopt, false,
       "could not read the OS credential store: Secure storage is unavailable: open failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    if (c.file_content) write_file(file, *c.file_content);
    ScriptedKeychain kc;
    kc.open_fails = c.open_fails;
    kc.get = c.get;
    if (c.item) kc.items["session"] = *c.item;
    // The log is shared by all cases, so only records added after this point are held against the
    // case.
    const size_t logged = log.records().size();

    auto read = read_secret(kc.keychain(), kSessionAccount, file);
    // The read succeeds even when the keychain fails; the empty optional then says that no value
    // could be had, and the warning says why.
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_EQ(*read, c.expected);
    EXPECT_EQ(fs::exists(file), c.file_kept);
    EXPECT_EQ(kc.items.count("session") == 1, c.item.has_value());  // reading never removes the item
    EXPECT_TRUE(testing::logged_since(log, logged, c.warning));
  }
}

TEST_F(SecretStoreTest, UnreadableFileIsAnError) {
  ScriptedKeychain kc;
  // Something at the path that cannot be read as a file is an error, unlike a missing file.
  // Treating it as "nothing stored" would hide that a value may be out of reach.
  fs::create_directories(file);  // a folder where the file should be
  auto read = read_secret(kc.keychain(), kSessionAccount, file);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(read.error().display(), "Filesystem error: " + file.string() + ": is a folder, not a file");

  // Deleting refuses too, so a folder that happens to have this name is not taken for the secret's
  // file.
  auto deleted = delete_secret(kc.keychain(), kSessionAccount, file);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().kind(), LauncherError::Kind::Io);
}

TEST_F(SecretStoreTest, Delete) {
  struct Case {
    const char* name;
    bool open_fails;
    bool delete_fails;
    bool item;
    bool file_present;
    const char* warning;
  };
  // Having nothing to delete is a quiet success. A keychain that cannot be opened is also a
  // success here, but with a warning, and the file is removed regardless.
  const Case cases[] = {
      {"item and file", false, false, true, true, ""},
      {"nothing stored", false, false, false, false, ""},
      {"no keychain", true, false, true, true, "no OS credential store to clear: open failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeychain kc;
    kc.open_fails = c.open_fails;
    kc.delete_fails = c.delete_fails;
    if (c.item) kc.items["session"] = kSecret;
    if (c.file_present) write_file(file, kSecret);
    const size_t logged = log.records().size();

    ASSERT_TRUE(delete_secret(kc.keychain(), kSessionAccount, file).ok());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(testing::logged_since(log, logged, c.warning));
  }
}

// Signing out while the keychain refuses the removal: the caller is told, the
// file is gone, and the command does not answer success.
TEST_F(SecretStoreTest, ARemovalTheKeychainRefusesIsAnError) {
  ScriptedKeychain kc;
  kc.delete_fails = true;
  kc.items["session"] = kSecret;
  // Both accounts hold an item, so that both commands below have something the keychain refuses to
  // remove.
  kc.items["msa-refresh"] = kSecret;
  write_file(file, kSecret);
  const Status deleted = delete_secret(kc.keychain(), kSessionAccount, file);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().display(),
            "Secure storage is unavailable: the stored credential could not be removed: delete failed");
  EXPECT_FALSE(fs::exists(file));
  // The file is already gone by now, so this error comes from the item alone: repeating the clear
  // does not turn a refused removal into a success.
  EXPECT_FALSE(secure_clear_session(kc.keychain(), root).ok());
  EXPECT_FALSE(msauth_clear(kc.keychain(), root).ok());
}

// A value stored while the keychain could not take it is what a later load
// gives, also once the keychain answers again with its older item.
TEST_F(SecretStoreTest, TheValueStoredLastIsLoadedWhereverItWent) {
  ScriptedKeychain kc;
  ASSERT_TRUE(secure_store_session(kc.keychain(), root, "old").ok());
  EXPECT_FALSE(fs::exists(file));
  // The failing set leaves the item "old" untouched, so from here the keychain and the file hold
  // different values.
  kc.set = ScriptedKeychain::Set::Fails;
  ASSERT_TRUE(secure_store_session(kc.keychain(), root, "new").ok());
  EXPECT_EQ(read_file(file), "new");
  kc.set = ScriptedKeychain::Set::Works;  // the keychain is back, still holding "old"
  EXPECT_EQ(*secure_load_session(kc.keychain(), root), nlohmann::json("new"));
  // This store reaches the keychain again and must remove the file; otherwise the load below would
  // still give "new".
  ASSERT_TRUE(secure_store_session(kc.keychain(), root, "newest").ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*secure_load_session(kc.keychain(), root), nlohmann::json("newest"));
}

TEST_F(SecretStoreTest, SecretsAreApartByAccount) {
  ScriptedKeychain kc;
  kc.set = ScriptedKeychain::Set::Fails;  // both land in their files
  const auto msa = root / "msa.dat";
  ASSERT_TRUE(store_secret(kc.keychain(), kSessionAccount, file, "session text").ok());
  ASSERT_TRUE(store_secret(kc.keychain(), kRefreshTokenAccount, msa, "refresh token").ok());
  EXPECT_EQ(read_file(file), "session text");
  EXPECT_EQ(read_file(msa), "refresh token");
  // Deleting one account removes only the file passed with it; the session's file beside it stays.
  ASSERT_TRUE(delete_secret(kc.keychain(), kRefreshTokenAccount, msa).ok());
  EXPECT_FALSE(fs::exists(msa));
  EXPECT_EQ(read_file(file), "session text");
}

// Whatever a store takes, a load gives back: a value at the cap is kept in
// the keychain or the file alike; one byte more is refused and changes nothing.
TEST_F(SecretStoreTest, AValueIsStoredOnlyWhenItCanBeLoadedAgain) {
  // The cap is 1024 * 1024 = 1048576 bytes and is inclusive: this value is accepted, and one of
  // 1048577 bytes is refused.
  const std::string at_cap(1024 * 1024, 's');
  const std::string past_cap(1024 * 1024 + 1, 's');
  // Runs once with the value kept in the keychain and once with it pushed to the file, because the
  // same cap has to hold for both.
  for (const auto set : {ScriptedKeychain::Set::Works, ScriptedKeychain::Set::Fails}) {
    SCOPED_TRACE(set == ScriptedKeychain::Set::Works ? "keychain" : "file");
    fs::remove_all(root);
    ScriptedKeychain kc;
    kc.set = set;
    ASSERT_TRUE(secure_store_session(kc.keychain(), root, at_cap).ok());
    auto loaded = secure_load_session(kc.keychain(), root);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(*loaded, nlohmann::json(at_cap));

    // Stores a short value first, so the load after the refusal can show that the earlier value
    // survived. A size check made after clearing or writing would lose it.
    ASSERT_TRUE(secure_store_session(kc.keychain(), root, "kept").ok());
    auto refused = secure_store_session(kc.keychain(), root, past_cap);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "The value to store is 1048577 bytes long; at most 1048576 bytes can be stored.");
    EXPECT_EQ(*secure_load_session(kc.keychain(), root), nlohmann::json("kept"));
  }
}

// ---- libsecret for real, with no session bus ----

class NoBusTest : public SecretStoreTest {
 protected:
  // Points libsecret at a socket that does not exist, so connecting fails at once. The keychain
  // member is built with the fixture, before this runs, so these tests rely on it connecting when
  // it is used and not when it is made.
  void SetUp() override {
    // Also keeps a developer's own keyring out of reach.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.path() / "no-bus").string()).c_str(), 1);
  }
  keychain::Keychain kc = keychain::system_keychain(config::kAppId);
};

TEST_F(NoBusTest, SessionLivesInTheFallbackFile) {
  const std::string no_bus = "Could not connect: No such file or directory";
  // Reads the records afresh at each call. With nothing logged it gives an empty text, so a
  // missing warning fails the comparison instead of calling back() on an empty vector.
  const auto last_warning = [&] {
    const auto records = log.records();
    return records.empty() ? std::string() : records.back().message;
  };

  auto before = secure_load_session(kc, root);
  ASSERT_TRUE(before.ok()) << before.error().display();
  EXPECT_EQ(*before, nlohmann::json(nullptr));
  EXPECT_EQ(last_warning(), "could not read the OS credential store: Secure storage is unavailable: " + no_bus);

  // The raw string begins with a space and ends with a line break; both must come back from the
  // file unchanged.
  const std::string session = R"( {"accessToken":")" + std::string(kSecret) + R"(","userId":"42"}
)";
  auto stored = secure_store_session(kc, root, session);
  ASSERT_TRUE(stored.ok()) << stored.error().display();
  EXPECT_EQ(*stored, nlohmann::json(nullptr));
  EXPECT_EQ(read_file(file), session);
  EXPECT_EQ(mode_of(file), S_IFREG | 0600);
  EXPECT_EQ(last_warning(), "no usable OS credential store (Secure storage is unavailable: " + no_bus +
                                "); keeping the secret in a file");

  auto loaded = secure_load_session(kc, root);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, nlohmann::json(session));

  // With no service to ask, clearing counts as done once the file is gone. The answer is null and
  // the warning tells that no keychain was cleared.
  auto cleared = secure_clear_session(kc, root);
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(*cleared, nlohmann::json(nullptr));
  EXPECT_EQ(last_warning(), "no OS credential store to clear: " + no_bus);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(nullptr));
  EXPECT_TRUE(secure_clear_session(kc, root).ok());  // clearing twice is fine

  // Only blanks: the session is cleared, not stored.
  ASSERT_TRUE(secure_store_session(kc, root, session).ok());
  // The session stored just before gives the blanks something to remove; without it the checks
  // below would pass on an empty folder.
  ASSERT_TRUE(secure_store_session(kc, root, " \n\t ").ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(nullptr));
}

TEST_F(NoBusTest, RefreshTokenLivesInMsaDat) {
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(false));
  auto none = load_refresh_token(kc, root);
  ASSERT_TRUE(none.ok());
  // A token that was never stored is a success holding an empty optional, so callers can tell it
  // from a failed read.
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store_secret(kc, kRefreshTokenAccount, root / "msa.dat", kSecret).ok());
  EXPECT_EQ(mode_of(root / "msa.dat"), S_IFREG | 0600);
  // The token goes to msa.dat alone; the session's file must not appear.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(true));
  EXPECT_EQ(*load_refresh_token(kc, root), std::optional<std::string>(kSecret));

  auto cleared = msauth_clear(kc, root);
  ASSERT_TRUE(cleared.ok());
  EXPECT_EQ(*cleared, nlohmann::json(nullptr));
  EXPECT_FALSE(fs::exists(root / "msa.dat"));
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(false));
}

TEST_F(NoBusTest, FileIsOwnerOnlyWhateverTheUmask) {
  // The masks err in both directions. With 0000 a file created with default permissions would be
  // open to others, while 0277 takes away the owner's write bit: 0600 & ~0277 is 0400. Passing
  // 0600 when creating the file is therefore not enough; the mode has to be set independently of
  // the mask.
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    const mode_t old = ::umask(mask);
    auto stored = secure_store_session(kc, root, kSecret);
    ::umask(old);
    // The umask belongs to the whole process and was put back before this check, because a failing
    // ASSERT returns at once and would leave the mask in force for later tests.
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    EXPECT_EQ(mode_of(file), S_IFREG | 0600) << "umask " << std::oct << mask;
    EXPECT_EQ(read_file(file), kSecret);
  }
}

TEST_F(NoBusTest, FileIsReplacedNotRewritten) {
  ASSERT_TRUE(secure_store_session(kc, root, "first").ok());
  // Another name for the old file: an in-place rewrite would change it too.
  fs::create_hard_link(file, root / "old");
  ASSERT_TRUE(secure_store_session(kc, root, "second, longer").ok());
  EXPECT_EQ(read_file(root / "old"), "first");
  EXPECT_EQ(read_file(file), "second, longer");
  EXPECT_EQ(mode_of(file), S_IFREG | 0600);

  std::vector<std::string> names;
  // A directory iterator gives names in no particular order, so they are sorted before the
  // comparison.
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old", "session.dat"}));  // no temporary left behind
}

TEST_F(NoBusTest, LinksAreNeverFollowed) {
  const auto outside = home.path() / "outside.txt";
  write_file(outside, "not yours");
  fs::create_directories(root);
  fs::create_symlink(outside, file);

  // Reading refuses the link.
  auto read = secure_load_session(kc, root);
  // The load fails instead of returning "not yours", the text of a file the store never wrote.
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), LauncherError::Kind::Io);

  // Storing replaces the link itself.
  ASSERT_TRUE(secure_store_session(kc, root, kSecret).ok());
  // The target is unchanged and the path now holds a regular file of its own, so the write did not
  // go through the link.
  EXPECT_EQ(read_file(outside), "not yours");
  EXPECT_EQ(mode_of(file), S_IFREG | 0600);

  // Clearing removes a link, never what it points to.
  fs::remove(file);
  // The regular file had to be removed first, since create_symlink fails when the name is taken.
  fs::create_symlink(outside, file);
  ASSERT_TRUE(secure_clear_session(kc, root).ok());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_file(outside), "not yours");
}

TEST_F(NoBusTest, MissingFoldersAreCreated) {
  // None of these three folders exists yet, so the store has to create the whole chain before it
  // can write the file.
  const auto deep = home.path() / "a" / "b" / "Zarvo";
  ASSERT_TRUE(secure_store_session(kc, deep, kSecret).ok());
  EXPECT_EQ(read_file(deep / "session.dat"), kSecret);
}

TEST_F(NoBusTest, StuckServiceIsGivenUp) {
  // A bus that accepts connections and never says a word.
  const auto socket_path = home.path() / "silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and at most size - 1 bytes are copied, so the path stays
  // NUL-terminated.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept is needed: the kernel completes connections into the backlog. The client therefore
  // connects and then waits for a reply that never comes, which only a time limit can end.
  ASSERT_EQ(::listen(listener, 16), 0);
  // Replaces the address from SetUp, where connecting fails at once, with one where it succeeds
  // and then stalls.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);

  // A keychain of its own with a 200 ms limit, so the test does not wait out the limit of the
  // fixture's keychain.
  const auto stuck = keychain::system_keychain(config::kAppId, std::chrono::milliseconds(200));
  ASSERT_TRUE(secure_store_session(stuck, root, kSecret).ok());
  EXPECT_EQ(read_file(file), kSecret);
  ASSERT_FALSE(log.records().empty());
  // Looks at the first record, which belongs to the store, since it was the first operation in
  // this test.
  EXPECT_EQ(log.records()[0].message,
            "no usable OS credential store (Secure storage is unavailable: the Secret Service did not answer "
            "within 200 ms); keeping the secret in a file");
  EXPECT_EQ(*secure_load_session(stuck, root), nlohmann::json(kSecret));
  // Signing out while the service stalls is not a success: the service may
  // still hold an item. The file goes all the same.
  auto cleared = secure_clear_session(stuck, root);
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().display(), "Secure storage is unavailable: the stored credential could not be removed: "
                                       "the Secret Service did not answer within 200 ms");
  EXPECT_FALSE(fs::exists(file));
  ::close(listener);
}

}  // namespace
}  // namespace zl
