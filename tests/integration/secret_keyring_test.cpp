// The secret store against a real Secret Service: a gnome-keyring of the
// test's own in a private session bus (see support/keyring_session.hpp).
#include "commands/session.hpp"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include "commands/auth.hpp"
#include "config/app_id.hpp"
#include "support/keyring_session.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr const char* kSecret = "s3cr3t-value";

// Looks the item up by service and account alone, the way any other
// Secret Service client would see it.
std::optional<std::string> item_in_keyring(const std::string& account) {
  // SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of the search, so an item is found
  // whatever schema it was stored under. The entry with a null name ends the attribute list.
  static const SecretSchema by_attributes = {
      "any",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  const std::string service(config::kAppId);
  GError* error = nullptr;
  // The binary lookup returns bytes with a length instead of text, so an item that is not UTF-8
  // can be compared exactly as stored. The last nullptr ends the variadic list of attribute pairs.
  SecretValue* value = secret_password_lookup_binary_sync(&by_attributes, nullptr, &error, "service",
                                                          service.c_str(), "account", account.c_str(), nullptr);
  // A null value means "no item" only when no error was set, so the error is looked at first.
  // ADD_FAILURE is used because the ASSERT macros cannot return from a function that gives a
  // value.
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  // The data belongs to the SecretValue, so it is copied before the unref.
  std::string bytes(data, length);
  secret_value_unref(value);
  return bytes;
}

// Fixture with a fresh home and the real keyring. Members are initialised in the order they are
// declared, so home must stay before root, and root before file.
class KeyringTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path root = home.data_root();
  fs::path file = root / "session.dat";
  keychain::Keychain kc = keychain::system_keychain(config::kAppId);
  testing::LogCapture log{kSessionLogTarget};

  // Puts bytes into the keyring item directly, bypassing the store's rules.
  void put_item(const std::string& account, const std::string& bytes) {
    auto entry = kc.open_entry(config::kAppId, account);
    ASSERT_TRUE(std::holds_alternative<keychain::Entry>(entry));
    // set_password answers with a failure or nothing, so an empty optional means the item was
    // stored.
    ASSERT_FALSE(kc.set_password(std::get<keychain::Entry>(entry), bytes).has_value());
  }

  // Checks the log for the secret, then removes both items. The keyring is not part of the
  // temporary home, so an item left here would be seen by the next test.
  void TearDown() override {
    EXPECT_EQ(log.text().find(kSecret), std::string::npos) << log.text();
    (void)delete_secret(kc, kSessionAccount, file);
    (void)delete_secret(kc, kRefreshTokenAccount, root / "msa.dat");
  }
};

TEST_F(KeyringTest, NothingStoredReadsAsNull) {
  auto loaded = secure_load_session(kc, root);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(*loaded, nlohmann::json(nullptr));
  EXPECT_TRUE(log.records().empty()) << log.text();
}

TEST_F(KeyringTest, StoredValueLivesInTheKeyringOnly) {
  // The blanks around the JSON are deliberate: a value that is more than blanks is stored byte for
  // byte, not trimmed.
  const std::string session = std::string(" {\"accessToken\":\"") + kSecret + "\"} \n";
  ASSERT_TRUE(secure_store_session(kc, root, session).ok());
  EXPECT_EQ(item_in_keyring("session"), session);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(root));  // nothing written to disk at all
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(session));
  EXPECT_TRUE(log.records().empty()) << log.text();

  // A new value replaces the item.
  ASSERT_TRUE(secure_store_session(kc, root, "second").ok());
  EXPECT_EQ(item_in_keyring("session"), "second");
}

TEST_F(KeyringTest, StoreRemovesAnOlderFile) {
  // A file left behind would outrank the new item on the next load, so a successful store has to
  // remove it.
  write_file(file, "from an earlier run without a keyring");
  ASSERT_TRUE(secure_store_session(kc, root, kSecret).ok());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(kSecret));
}

// A file is written only when the keyring could not take the value: it was stored last.
TEST_F(KeyringTest, AFileBesideTheItemWins) {
  ASSERT_TRUE(secure_store_session(kc, root, "older").ok());
  write_file(file, "stored later");
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json("stored later"));
}

TEST_F(KeyringTest, UnusableItemsReadAsNothing) {
  struct Case {
    const char* name;
    std::string item;
    const char* warning;
  };
  // Neither item is an error for the caller: both load as null. They differ in the log, where a
  // blank item is silent and undecodable bytes give one warning.
  const Case cases[] = {
      {"blank item", " \t\n", ""},
      {"item that is not UTF-8", "tok\xFF\xFE", "could not read the OS credential store: Secure storage is "
                                               "unavailable: the stored password is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_item("session", c.item);
    // The log gathers records across the cases, so each case compares against the count taken
    // before its own load.
    const size_t logged = log.records().size();

    EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(nullptr));
    EXPECT_EQ(item_in_keyring("session"), c.item);  // reading leaves the item alone
    const auto records = log.records();
    // An empty warning text stands for "nothing may be logged", so its first character decides
    // which check runs.
    if (*c.warning) {
      ASSERT_EQ(records.size(), logged + 1);
      EXPECT_EQ(records.back().message, c.warning);
    } else {
      EXPECT_EQ(records.size(), logged);
    }
  }
}

TEST_F(KeyringTest, ClearRemovesItemAndFile) {
  ASSERT_TRUE(secure_store_session(kc, root, kSecret).ok());
  // Places a file beside the item, so that one clear has to remove both.
  write_file(file, "copy");
  ASSERT_TRUE(secure_clear_session(kc, root).ok());
  EXPECT_EQ(item_in_keyring("session"), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(secure_clear_session(kc, root).ok());  // nothing left: still fine, and quiet
  EXPECT_TRUE(log.records().empty()) << log.text();

  // Storing blanks clears too.
  ASSERT_TRUE(secure_store_session(kc, root, kSecret).ok());
  ASSERT_TRUE(secure_store_session(kc, root, "  \r\n").ok());
  EXPECT_EQ(item_in_keyring("session"), std::nullopt);
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json(nullptr));
}

// The session and the refresh token share the service name but not the account. Clearing the
// sign-in must leave the session item loadable, and storing the session must leave the token
// alone.
TEST_F(KeyringTest, RefreshTokenIsItsOwnItem) {
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(false));
  ASSERT_TRUE(store_secret(kc, kRefreshTokenAccount, root / "msa.dat", kSecret).ok());
  ASSERT_TRUE(secure_store_session(kc, root, "session text").ok());
  EXPECT_EQ(item_in_keyring("msa-refresh"), kSecret);
  EXPECT_FALSE(fs::exists(root / "msa.dat"));
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(true));

  ASSERT_TRUE(msauth_clear(kc, root).ok());
  EXPECT_EQ(*msauth_signed_in(kc, root), nlohmann::json(false));
  EXPECT_EQ(item_in_keyring("msa-refresh"), std::nullopt);
  EXPECT_EQ(*secure_load_session(kc, root), nlohmann::json("session text"));
}

}  // namespace
}  // namespace zl

int main(int argc, char** argv) {
  // This runs before GoogleTest sees the arguments and before any test opens the keyring. A
  // returned code means this process has nothing left to do but exit with it; an empty result
  // means the tests run here.
  if (auto code = zl::testing::enter_private_keyring_session(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
