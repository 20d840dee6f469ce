// Microsoft sign-in against the identity stand-in: each step's replies and
// the texts they give, the request shapes, the refresh token in a scripted
// keychain, and one whole sign-in through the command-line driver.
#include "commands/auth.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/msauth.hpp"
#include "standin/identity.hpp"
#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using standin::Identity;
using standin::IdentityStep;
using standin::Reply;

// The frozen current time in Unix seconds. Expiry times can then be compared exactly, for example
// kNow + 3600 for a token that lives one hour.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kClientId = "00000000-0000-0000-0000-00000000c1d0";
constexpr const char* kOldRefreshToken = "old-refresh-token-6e2f";

// Keychain items by account; storing can be made to fail.
struct MemoryKeychain {
  std::map<std::string, std::string> items;
  bool fails = false;

  // Wraps the map in the four functions a Keychain is made of: open an entry, store, read and
  // delete. They capture this, so the MemoryKeychain must outlive the returned object and must not
  // be moved.
  keychain::Keychain keychain() {
    using keychain::Failure;
    return keychain::Keychain{
        [this](std::string_view service, std::string_view account) -> std::variant<keychain::Entry, Failure> {
          // Read on every call, so a test can switch it on after kc_ was built. It fails the
          // opening of the entry, so there is no Entry to hand to the other functions.
          if (fails) return Failure{Failure::Kind::Other, "no keychain"};
          return keychain::Entry{std::string(service), std::string(account)};
        },
        [this](const keychain::Entry& e, std::string_view value) -> std::optional<Failure> {
          // Items are keyed by account alone; the service name plays no part.
          items[e.account] = std::string(value);
          return std::nullopt;
        },
        [this](const keychain::Entry& e) -> std::variant<std::string, Failure> {
          auto it = items.find(e.account);
          // A missing item has its own kind, apart from the Other used for a keychain that does
          // not work, so callers can tell "nothing stored" from "cannot be read".
          if (it == items.end()) return Failure{Failure::Kind::NoEntry, "no such item"};
          return it->second;
        },
        [this](const keychain::Entry& e) -> std::optional<Failure> {
          // erase returns how many items it removed, and 0 means there was nothing under that
          // account.
          if (!items.erase(e.account)) return Failure{Failure::Kind::NoEntry, "no such item"};
          return std::nullopt;
        }};
  }
};

// Folds success and failure into one text, so a table row needs a single expected string whether
// it ends in JSON or in a message.
std::string text_of(const Result<ordered_json>& result) {
  return result.ok() ? result->dump() : result.error().display();
}

class MsAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints_.microsoft_login = identity_.microsoft_origin();
    endpoints_.xbox_user_auth = identity_.xbox_user_auth_origin();
    endpoints_.xbox_xsts = identity_.xsts_origin();
    endpoints_.game_services = identity_.game_services_origin();
    endpoints_.allow_loopback_http = true;
  }

  void TearDown() override {
    // No token, code or refresh token in any log line.
    const std::string logged = core_log_.text() + auth_log_.text() + session_log_.text();
    // Runs after every test, so failing paths are covered as well. The list is kept by hand: a new
    // secret has to be added here to be looked for.
    for (const char* secret : {Identity::kDeviceCode, Identity::kMicrosoftAccessToken, Identity::kMicrosoftRefreshToken,
                               Identity::kUserToken, Identity::kXstsToken, Identity::kGameToken, kOldRefreshToken}) {
      EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in:\n" << logged;
    }
  }

  // Builds a fresh value on each call, so a test can change one field of its copy, such as the
  // data root, without touching the fixture.
  MicrosoftSignIn sign_in() {
    return {client_, endpoints_, kc_, dir_.path(),
            [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); }};
  }

  // Leaving the argument out uses the valid id. Passing an empty optional is different and stands
  // for a launcher without a client id.
  Result<ordered_json> poll(const std::optional<std::string>& client_id = std::string(kClientId)) {
    return msauth_poll(sign_in(), client_id, Identity::kDeviceCode);
  }
  Result<ordered_json> refresh(const std::optional<std::string>& client_id = std::string(kClientId)) {
    return msauth_refresh(sign_in(), client_id);
  }
  // Starts from a Microsoft access token already in hand, so the device code, the token request
  // and the keychain are left out and only the Xbox and game steps run.
  Result<core::McSession> chain() {
    return core::xbox_sign_in_chain(client_, endpoints_, Identity::kMicrosoftAccessToken, sign_in().now);
  }
  std::string chain_text() {
    auto session = chain();
    return session.ok() ? core::session_to_json(*session).dump() : session.error().display();
  }

  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns one. An empty result means no token is stored, or that reading failed, which is
  // then already reported.
  std::optional<std::string> stored_token() {
    auto token = load_refresh_token(kc_, dir_.path());
    EXPECT_TRUE(token.ok());
    return token.ok() ? *token : std::nullopt;
  }
  void store_old_token() { store_refresh_token(kc_, dir_.path(), std::string(kOldRefreshToken)); }

  // Log captures first, so they outlive every request.
  testing::LogCapture core_log_{core::kMsAuthLogTarget};
  testing::LogCapture auth_log_{kAuthLogTarget};
  testing::LogCapture session_log_{kSessionLogTarget};
  standin::Server server_;
  // Constructed from server_, so it stays declared below it.
  Identity identity_{server_};
  testing::TempDir dir_;
  http::Client client_ = testing::loopback_client();
  Endpoints endpoints_;
  MemoryKeychain keychain_;
  // Its functions point into keychain_, which therefore has to be declared first and destroyed
  // later.
  keychain::Keychain kc_ = keychain_.keychain();
};

// The session that the default replies produce, with its keys in the order the code writes them.
// Tests compare it as text, so a reordered key counts as a change.
const std::string kSessionJson = ordered_json{{"mcAccessToken", Identity::kGameToken},
                                              {"mcUuid", Identity::kProfileId},
                                              {"xuid", Identity::kXuid},
                                              {"name", Identity::kProfileName},
                                              {"expiresAt", kNow + 3600}}
                                     .dump();

// Sorts the token replies into three groups: still waiting, finished, and failed with a text for
// the user.
TEST_F(MsAuthTest, PollRepliesGiveTheirResultOrMessage) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  // Waiting and slow_down are results, not errors, so a caller can keep polling. For other codes a
  // description that is not blank is shown, and otherwise the code itself. A body without a
  // readable code counts as unknown_error. A 200 reply must carry access_token; column 23 is the
  // closing brace at which it is found missing.
  const Case cases[] = {
      {Identity::token_error("authorization_pending"), R"({"status":"pending"})"},
      {Identity::token_error("slow_down", "Polling too fast."), R"({"status":"pending","slowDown":true})"},
      {Identity::token_error("authorization_declined"), "The Microsoft sign-in request was declined."},
      {Identity::token_error("expired_token"), "The sign-in code expired before it was approved. Please try again."},
      {Identity::token_error("invalid_grant", "AADSTS70000: The grant is invalid."),
       "AADSTS70000: The grant is invalid."},
      {Identity::token_error("invalid_grant"), "Microsoft sign-in failed (invalid_grant)."},
      {Identity::token_error("invalid_grant", " \n"), "Microsoft sign-in failed (invalid_grant)."},
      // Codes compare exactly.
      {Identity::token_error("Authorization_Pending"), "Microsoft sign-in failed (Authorization_Pending)."},
      {Reply{502, "<html><body>Bad Gateway</body></html>", "text/html"}, "Microsoft sign-in failed (unknown_error)."},
      // An error page past the reply cap: its head is enough.
      {Reply{502, "<html>" + std::string(3 << 20, ' ') + "</html>", "text/html"},
       "Microsoft sign-in failed (unknown_error)."},
      {Reply{200, R"({"token_type":"Bearer"})"},
       "Network error: Microsoft returned an unreadable reply: missing field `access_token` at line 1 column 23"},
      {Identity::tokens(), R"({"status":"complete","session":)" + kSessionJson + "}"},
  };
  for (const Case& c : cases) {
    // Replaces only the token reply. For the last row the poll goes on through the whole Xbox and
    // game chain with default replies before it can answer complete.
    identity_.script(IdentityStep::Token, {c.reply});
    EXPECT_EQ(text_of(poll()), c.expected) << c.reply.body;
  }
}

TEST_F(MsAuthTest, BeginGivesTheCodesOrSaysMicrosoftCouldNotBeReached) {
  // The codes are passed on under camelCase names, with the lifetime and the polling interval as
  // plain numbers.
  EXPECT_EQ(text_of(msauth_begin(sign_in(), std::string(kClientId))),
            ordered_json({{"deviceCode", Identity::kDeviceCode},
                          {"userCode", Identity::kUserCode},
                          {"verificationUri", "https://www.microsoft.com/link"},
                          {"expiresIn", 900},
                          {"interval", 5}})
                .dump());
  struct Case {
    Reply reply;
    std::string expected;
  };
  // A refused request gives a fixed text whatever its body says. A 200 reply that cannot be read
  // is reported with the parser's reason: a lifetime of -1 does not fit an unsigned number, and
  // column 73 is where that value ends.
  const Case cases[] = {
      {Reply{400, R"({"error":"invalid_client"})"},
       "Could not reach Microsoft to begin sign-in. Check your internet connection."},
      {Reply{200, R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":-1,"interval":5})"},
       "Network error: Microsoft returned an unreadable reply: invalid value: integer `-1`, expected u64 at line 1 "
       "column 73"},
      {Reply{200, "not json", "text/plain"}, "Network error: Microsoft returned an unreadable reply:"},
  };
  for (const Case& c : cases) {
    identity_.script(IdentityStep::DeviceCode, {c.reply});
    const std::string got = text_of(msauth_begin(sign_in(), std::string(kClientId)));
    // Only the beginning is compared, which leaves the parser's wording for "not json" open. For
    // the other rows the expected text is spelled out further.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.reply.body;
  }
}

TEST_F(MsAuthTest, AnUnreachableServiceIsANetworkError) {
  // The addresses were taken in SetUp and still name the old port, so the connection itself fails
  // and no reply arrives.
  server_.stop();
  const std::string got = text_of(msauth_begin(sign_in(), std::string(kClientId)));
  // What follows the prefix is the network layer's own wording, so it is not compared.
  EXPECT_EQ(got.rfind("Network error: ", 0), 0u) << got;
}

TEST_F(MsAuthTest, XboxLiveUserAuthenticationRefused) {
  identity_.script(IdentityStep::UserAuth, {Reply{401, ""}});
  EXPECT_EQ(chain_text(), "Xbox Live rejected the Microsoft sign-in.");
  // The chain stops at the first refusal, since without a user token there is nothing to send to
  // the next step.
  EXPECT_TRUE(identity_.requests(IdentityStep::Xsts).empty());
}

TEST_F(MsAuthTest, XstsRefusalsAndProfiles) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  const std::string rejected = "Xbox Live rejected the sign-in.";
  const std::string adult = "This account needs adult verification before it can use Xbox Live.";
  // Builds a refusal with the code as a JSON number, which is the form the chain recognises.
  auto xerr = [](std::uint64_t code) { return Reply::json({{"Identity", "0"}, {"XErr", code}, {"Message", ""}}, 401); };
  // A few codes have their own text, and the neighbouring numbers 2148916234 and 2148916239 show
  // that the match is exact and not a range. The largest 64-bit value must be read without an
  // error. A code sent as a string is not recognised, even though the same number has a text. An
  // accepted reply with no claims means there is no profile, while one without DisplayClaims is
  // unreadable.
  const Case cases[] = {
      {xerr(2148916233),
       "This Microsoft account has no Xbox profile yet. Sign in once at https://www.xbox.com to create one, then try "
       "again."},
      {xerr(2148916234), rejected},
      {xerr(2148916235), "Xbox Live is not available in this account's country or region."},
      {xerr(2148916236), adult},
      {xerr(2148916237), adult},
      {xerr(2148916238), "This is a child account and must be added to a family by an adult before it can sign in."},
      {xerr(2148916239), rejected},
      {xerr(18446744073709551615ull), rejected},
      {Reply{401, ""}, rejected},
      {Reply{401, "<html>Unauthorized</html>", "text/html"}, rejected},
      {Reply::json({{"XErr", "2148916238"}}, 401), rejected},
      {Identity::xbox_token(Identity::kXstsToken, ordered_json::array()),
       "Xbox did not return a profile for this Microsoft account."},
      {Reply{200, R"({"Token":"t"})"},
       "Network error: Xbox Live returned an unreadable reply: missing field `DisplayClaims` at line 1 column 13"},
      // Only the first entry counts; without an xid the session's xuid is empty.
      {Identity::xbox_token(Identity::kXstsToken, {{{"uhs", Identity::kUserHash}}, {{"uhs", "other"}, {"xid", "9"}}}),
       ordered_json{{"mcAccessToken", Identity::kGameToken},
                    {"mcUuid", Identity::kProfileId},
                    {"xuid", ""},
                    {"name", Identity::kProfileName},
                    {"expiresAt", kNow + 3600}}
           .dump()},
  };
  // The user token step before this one is not scripted, so each row differs only in its XSTS
  // reply.
  for (const Case& c : cases) {
    identity_.script(IdentityStep::Xsts, {c.reply});
    EXPECT_EQ(chain_text(), c.expected) << c.reply.body;
  }
}

// The text depends on the status and on the body, and the status with a short excerpt of the body
// is added in brackets for support.
TEST_F(MsAuthTest, GameServicesLoginRefusals) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  const std::string app_registration =
      "Microsoft rejected this launcher's Azure app registration. Minecraft only accepts client IDs it has approved, "
      "and new self-registered ones are currently refused — this is a Microsoft-side restriction, not a problem with "
      "your account or licence.";
  const std::string unavailable =
      "Minecraft's sign-in service is temporarily unavailable. Please try again in a minute.";
  // Mixed line breaks, tabs and runs of spaces check that the excerpt joins each run into one
  // space. Sixty words of five characters make the text longer than the 200-character limit.
  std::string long_body = "Service\r\n\tUnavailable   ";
  for (int i = 0; i < 60; ++i) long_body += "word\n";
  // The text starts at 19 characters and grows by 5 until it reaches 204, then is cut to 200.
  // Since 19 + 36 * 5 is 199, the last character kept is a space: the cut comes after the
  // whitespace is joined, and the end is not trimmed again.
  std::string long_excerpt = "Service Unavailable";
  while (long_excerpt.size() < 200) long_excerpt += " word";
  long_excerpt.resize(200);
  // "Сервис недоступен" in windows-1251.
  const std::string cp1251 = "\xD1\xE5\xF0\xE2\xE8\xF1 \xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xE5\xED";
  // The body is looked at before the status: an empty 403 means the account has no game, while a
  // 403 that mentions AppRegInfo is about the app registration. A blank body leaves the status
  // alone in the brackets. Bytes that are not valid UTF-8, sent without a charset, each become a
  // replacement character.
  const Case cases[] = {
      {Reply{403, ""},
       "Minecraft refused the sign-in: this Microsoft account does not own Minecraft: Java Edition. (HTTP 403)"},
      {Reply{400, R"({"errorMessage":"Invalid App Registration"})"},
       app_registration + R"( (HTTP 400: {"errorMessage":"Invalid App Registration"}))"},
      {Reply{403, R"({"path":"/authentication/login_with_xbox","error":"AppRegInfo missing"})"},
       app_registration + R"( (HTTP 403: {"path":"/authentication/login_with_xbox","error":"AppRegInfo missing"}))"},
      {Reply{503, long_body, "text/plain"}, unavailable + " (HTTP 503: " + long_excerpt + ")"},
      {Reply{418, "  "}, "Minecraft did not accept the Xbox sign-in. (HTTP 418)"},
      // An error page past the reply cap still gives the text and its excerpt.
      {Reply{503, long_body + std::string(3 << 20, 'x'), "text/plain"},
       unavailable + " (HTTP 503: " + long_excerpt + ")"},
      {Reply{502, cp1251, "text/plain; charset=windows-1251"}, unavailable + " (HTTP 502: Сервис недоступен)"},
      {Reply{404, "\xFF\xFEoops", "text/plain"},
       "Minecraft refused the sign-in: this Microsoft account does not own Minecraft: Java Edition. (HTTP 404: "
       "\uFFFD\uFFFDoops)"},
  };
  for (const Case& c : cases) {
    identity_.script(IdentityStep::Login, {c.reply});
    EXPECT_EQ(chain_text(), c.expected) << c.reply.body;
  }
}

TEST_F(MsAuthTest, ProfileAndSessionLifetime) {
  // The login has succeeded by this point, so a 404 for the profile is read as an account without
  // the game.
  identity_.script(IdentityStep::Profile, {Reply{404, R"({"error":"NOT_FOUND"})"}});
  EXPECT_EQ(chain_text(), "This Microsoft account does not own Minecraft: Java Edition.");

  identity_.script(IdentityStep::Profile, {Reply::json({{"id", Identity::kProfileId}, {"name", "Alex"}})});
  // The reply has no expires_in, so the session gets the default lifetime of 86,400 seconds, one
  // day.
  identity_.script(IdentityStep::Login, {Reply::json({{"access_token", Identity::kGameToken}})});
  auto session = chain();
  ASSERT_TRUE(session.ok()) << session.error().display();
  EXPECT_EQ(session->expires_at, static_cast<std::uint64_t>(kNow + 86400));
  EXPECT_EQ(session->name, "Alex");

  // A lifetime near the largest number ends at the largest time, never in the past.
  const std::pair<std::uint64_t, std::uint64_t> lifetimes[] = {
      {UINT64_MAX, UINT64_MAX},
      {UINT64_MAX - kNow, UINT64_MAX},
      {UINT64_MAX - kNow + 1, UINT64_MAX},
      {UINT64_MAX - kNow - 1, UINT64_MAX - 1},  // just below
  };
  // Plain unsigned addition would wrap: UINT64_MAX + kNow gives kNow - 1, a session that has
  // already expired. The last pair, one below the limit, shows that a sum that still fits is not
  // rounded up.
  for (const auto& [lifetime, expires_at] : lifetimes) {
    // The number is written into the body as text, so the largest unsigned 64-bit value reaches
    // the parser exactly as it stands.
    identity_.script(IdentityStep::Login, {Reply{200, R"({"access_token":")" + std::string(Identity::kGameToken) +
                                                          R"(","expires_in":)" + std::to_string(lifetime) + "}"}});
    auto saturated = chain();
    ASSERT_TRUE(saturated.ok()) << saturated.error().display();
    EXPECT_EQ(saturated->expires_at, expires_at) << lifetime;
  }
}

TEST_F(MsAuthTest, RequestsHaveTheirShapes) {
  // The spaces and the tab around the client id must be gone in the request, as the field
  // comparison below shows.
  ASSERT_TRUE(msauth_begin(sign_in(), "  " + std::string(kClientId) + "\t").ok());
  ASSERT_TRUE(poll().ok());
  using Fields = std::vector<std::pair<std::string, std::string>>;

  const auto begin = identity_.requests(IdentityStep::DeviceCode);
  ASSERT_EQ(begin.size(), 1u);
  // Fields are compared as an ordered list, so their order is fixed along with their decoded
  // values.
  EXPECT_EQ(standin::form_fields(begin[0].body),
            (Fields{{"client_id", kClientId}, {"scope", "XboxLive.signin offline_access"}}));
  EXPECT_EQ(begin[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");

  const auto token = identity_.requests(IdentityStep::Token);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(standin::form_fields(token[0].body),
            (Fields{{"client_id", kClientId},
                    {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                    {"device_code", Identity::kDeviceCode}}));

  struct Step {
    IdentityStep step;
    ordered_json body;  // null: none
  };
  const Step chain[] = {
      {IdentityStep::UserAuth,
       {{"Properties",
         {{"AuthMethod", "RPS"}, {"SiteName", "127.0.0.1"}, {"RpsTicket", std::string("d=") + Identity::kMicrosoftAccessToken}}},
        {"RelyingParty", "http://auth.xboxlive.com"},
        {"TokenType", "JWT"}}},
      {IdentityStep::Xsts,
       {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {Identity::kUserToken}}}},
        {"RelyingParty", "rp://127.0.0.1/"},
        {"TokenType", "JWT"}}},
      {IdentityStep::Login,
       {{"identityToken", std::string("XBL3.0 x=") + Identity::kUserHash + ";" + Identity::kXstsToken}}},
      {IdentityStep::Profile, nullptr},
  };
  for (const Step& s : chain) {
    const auto requests = identity_.requests(s.step);
    // One poll must run each step exactly once. It also guards the access to the first element
    // below.
    ASSERT_EQ(requests.size(), 1u) << Identity::path(s.step);
    const auto& r = requests[0];
    EXPECT_EQ(r.headers.find("Accept")->second, "application/json") << r.path;
    if (s.body.is_null()) {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(r.headers.find("Authorization")->second, std::string("Bearer ") + Identity::kGameToken);
    } else {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json") << r.path;
      // Compares the serialized text, so key order counts and not only the content.
      EXPECT_EQ(r.body, s.body.dump()) << r.path;
    }
  }
}

// The request bodies name the host of the configured address. These checks show that the defaults
// give the real service names, and that scheme, port and path are cut off. An IPv6 address keeps
// its brackets, so its inner colons are not taken for a port.
TEST_F(MsAuthTest, TheDefaultOriginsNameTheirHosts) {
  const Endpoints defaults;
  EXPECT_EQ(core::origin_host(defaults.xbox_user_auth), "user.auth.xboxlive.com");
  EXPECT_EQ(core::origin_host(defaults.game_services), "api.minecraftservices.com");
  EXPECT_EQ(core::origin_host("http://127.0.0.1:8080/mcs"), "127.0.0.1");
  EXPECT_EQ(core::origin_host("http://[::1]:8080"), "[::1]");
}

TEST_F(MsAuthTest, ABlankClientIdSendsNothing) {
  const std::string missing = "Microsoft sign-in is not set up in this build of the launcher.";
  // No id at all and one made only of whitespace must behave alike in all three commands.
  for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    EXPECT_EQ(text_of(msauth_begin(sign_in(), id)), missing);
    EXPECT_EQ(text_of(poll(id)), missing);
    // With a token stored, the refresh cannot fail for being signed out, so its message has to
    // come from the client id check.
    store_old_token();
    EXPECT_EQ(text_of(refresh(id)), missing);
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

// Walks one keychain through storing, keeping, replacing and clearing the refresh token. Each part
// starts from the state the part before it left, so their order matters.
TEST_F(MsAuthTest, TheRefreshTokenIsKeptAfterTheWholeChainOnly) {
  const fs::path root = dir_.path();
  // A poll stores the new token; a reply without one keeps it.
  store_old_token();
  ASSERT_TRUE(poll().ok());
  EXPECT_EQ(stored_token(), Identity::kMicrosoftRefreshToken);
  store_old_token();
  // A reply that leaves out the refresh token must not wipe the stored one, which is still needed
  // for the next refresh. The refresh further down is answered by the same reply.
  identity_.script(IdentityStep::Token, {Identity::tokens(std::nullopt)});
  ASSERT_TRUE(poll().ok());
  EXPECT_EQ(stored_token(), kOldRefreshToken);
  EXPECT_EQ(msauth_signed_in(kc_, root)->get<bool>(), true);

  // A refresh sends the stored token and keeps it when the reply has none.
  EXPECT_EQ(text_of(refresh()), kSessionJson);
  // The log also holds the requests of the two polls, so the newest entry is the refresh.
  const auto sent = identity_.requests(IdentityStep::Token).back();
  EXPECT_EQ(standin::form_fields(sent.body),
            (std::vector<std::pair<std::string, std::string>>{{"client_id", kClientId},
                                                              {"grant_type", "refresh_token"},
                                                              {"refresh_token", kOldRefreshToken},
                                                              {"scope", "XboxLive.signin offline_access"}}));
  EXPECT_EQ(stored_token(), kOldRefreshToken);

  // A failed chain stores nothing, even a new token from that reply.
  identity_.script(IdentityStep::Token, {Identity::tokens("new-refresh-token")});
  // The token request succeeds and hands out a new token, and only the last step of the chain
  // fails. The old token surviving shows that storing waits for the complete chain.
  identity_.script(IdentityStep::Profile, {Reply{404, ""}});
  EXPECT_EQ(text_of(refresh()), "This Microsoft account does not own Minecraft: Java Edition.");
  EXPECT_EQ(stored_token(), kOldRefreshToken);

  // A refused refresh keeps the stored token.
  identity_.script(IdentityStep::Token, {Identity::token_error("invalid_grant", "AADSTS70008: expired")});
  // The same invalid_grant that a poll reports with Microsoft's description gets a fixed text
  // here, as signing in again is what the user has to do.
  EXPECT_EQ(text_of(refresh()), "Your Microsoft sign-in has expired. Please sign in again.");
  EXPECT_EQ(stored_token(), kOldRefreshToken);

  // A successful refresh with a new token replaces it.
  identity_.script(IdentityStep::Profile, {Reply::json({{"id", Identity::kProfileId}, {"name", "Zarvo_Player"}})});
  identity_.script(IdentityStep::Token, {Identity::tokens("new-refresh-token")});
  ASSERT_TRUE(refresh().ok());
  EXPECT_EQ(stored_token(), "new-refresh-token");

  // Signed out: nothing to refresh with, and nothing is asked.
  ASSERT_TRUE(msauth_clear(kc_, root).ok());
  // Empties the log, so the count below covers only the refresh made after signing out.
  server_.clear_log();
  EXPECT_EQ(text_of(refresh()), "You are not signed in with Microsoft on this device.");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(msauth_signed_in(kc_, root)->get<bool>(), false);
}

TEST_F(MsAuthTest, ATokenThatCannotBeStoredOnlyCostsAWarning) {
  // Covers a sign-in whose token can be saved neither in the keychain nor in the fallback file.
  // The player still gets the session and only loses the later refresh.
  keychain_.fails = true;
  MicrosoftSignIn nowhere = sign_in();
  // A data root below a plain file: the fallback file cannot be written either.
  testing::write_file(dir_.path() / "plain", "x");
  // The parent of this folder is an ordinary file, so no directory can be created there. The
  // system answers with error 20, "Not a directory", which the warning repeats.
  nowhere.data_root = dir_.path() / "plain" / "Zarvo";
  auto polled = msauth_poll(nowhere, std::string(kClientId), Identity::kDeviceCode);
  ASSERT_TRUE(polled.ok()) << polled.error().display();
  EXPECT_EQ((*polled)["status"], "complete");
  const auto records = auth_log_.records();
  // A single warning for the whole poll, and it carries the reason without the token; TearDown
  // checks the latter in all three logs.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].message, "could not store the Microsoft refresh token: Filesystem error: Not a directory (os error 20)");
}

// The whole flow through the command-line driver, with the fallback files of
// its HOME as the secret store.
TEST_F(MsAuthTest, ASignInThroughTheDriver) {
  // The first poll gets the pending reply and the second the tokens. The refresh later in the test
  // is a further token request and must succeed too.
  identity_.script(IdentityStep::Token, {Identity::token_error("authorization_pending"), Identity::tokens()});
  const fs::path endpoints_file = dir_ / "endpoints.json";
  // The driver cannot see the fixture's Endpoints object, so the addresses travel in a JSON file
  // named by an environment variable.
  testing::write_file(endpoints_file, nlohmann::json{{"microsoftLogin", endpoints_.microsoft_login},
                                                     {"xboxUserAuth", endpoints_.xbox_user_auth},
                                                     {"xboxXsts", endpoints_.xbox_xsts},
                                                     {"gameServices", endpoints_.game_services},
                                                     {"allowLoopbackHttp", true}}
                                          .dump());
  const std::map<std::string, std::optional<std::string>> env = {{"ZARVO_ENDPOINTS_FILE", endpoints_file.string()}};
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  // Left without its closing brace on purpose. Calls that need only the client id add "}", and the
  // poll first adds the device code.
  const std::string client = std::string(R"({"clientId":")") + kClientId + "\"";
  // Checks the exit status with the output attached and returns the answer either way. All calls
  // share one home folder, which is how the stored token passes from one command to the next.
  auto run = [&](const std::string& name, const std::optional<std::string>& args) {
    auto result = testing::run_zl_invoke(home, name, args, env);
    EXPECT_EQ(result.status, 0) << name << ": " << result.out << result.err;
    return result.answer();
  };

  const auto begun = nlohmann::json::parse(run("msauth_begin", client + "}"));
  EXPECT_EQ(begun["userCode"], Identity::kUserCode);
  const std::string poll_args = client + R"(,"deviceCode":")" + begun["deviceCode"].get<std::string>() + "\"}";
  EXPECT_EQ(run("msauth_poll", poll_args), R"({"status":"pending"})");
  // The same arguments as before; only the scripted reply has changed.
  const auto complete = nlohmann::json::parse(run("msauth_poll", poll_args));
  EXPECT_EQ(complete["status"], "complete");
  EXPECT_EQ(complete["session"]["mcAccessToken"], Identity::kGameToken);
  EXPECT_EQ(run("msauth_signed_in", std::nullopt), "true");
  const auto renewed = nlohmann::json::parse(run("msauth_refresh", client + "}"));
  EXPECT_EQ(renewed["name"], Identity::kProfileName);
  // A refresh sends client_id, grant_type, refresh_token and scope in that order, so index 2 is
  // the token. It equals the one the poll received, so it was saved and read back between two
  // driver calls.
  EXPECT_EQ(standin::form_fields(identity_.requests(IdentityStep::Token).back().body)[2].second,
            Identity::kMicrosoftRefreshToken);
  // Clearing has no value to return, so the answer is a JSON null. The next call shows that the
  // stored token is gone.
  EXPECT_EQ(run("msauth_clear", std::nullopt), "null");
  EXPECT_EQ(run("msauth_signed_in", std::nullopt), "false");
}

}  // namespace
}  // namespace zl
