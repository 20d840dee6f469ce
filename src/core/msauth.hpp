// Microsoft sign-in for the game: the device-code requests to the Microsoft
// identity platform, and the chain that turns a Microsoft access token into
// a game session (Xbox Live user token, XSTS token, game-services login,
// game profile). No token, code or reply body is ever logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "endpoints.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "platform/http.hpp"

namespace zl::core {

inline constexpr const char* kMsAuthLogTarget = "zarvo_launcher_lib::core::msauth";
// Replies of these services are small JSON documents.
inline constexpr size_t kMaxSignInReplyBytes = 1024 * 1024;
inline constexpr std::string_view kDeviceCodePath = "/consumers/oauth2/v2.0/devicecode";
inline constexpr std::string_view kTokenPath = "/consumers/oauth2/v2.0/token";
inline constexpr std::string_view kSignInScope = "XboxLive.signin offline_access";
inline constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
inline constexpr std::string_view kXboxSite = "https://www.xbox.com";
// A game session whose login reply gives no lifetime is taken to last a day.
inline constexpr std::uint64_t kDefaultSessionSeconds = 86400;

struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};
constexpr auto describe_json(json::Tag<DeviceCodeResponse>) {
  using namespace json;
  return record<DeviceCodeResponse>("struct DeviceCodeResponse",
                                    required("device_code", &DeviceCodeResponse::device_code),
                                    required("user_code", &DeviceCodeResponse::user_code),
                                    required("verification_uri", &DeviceCodeResponse::verification_uri),
                                    required("expires_in", &DeviceCodeResponse::expires_in),
                                    required("interval", &DeviceCodeResponse::interval));
}

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
};
constexpr auto describe_json(json::Tag<TokenResponse>) {
  using namespace json;
  return record<TokenResponse>("struct TokenResponse", required("access_token", &TokenResponse::access_token),
                               optional("refresh_token", &TokenResponse::refresh_token));
}

struct TokenError {
  std::string error;
  std::optional<std::string> error_description;
};
constexpr auto describe_json(json::Tag<TokenError>) {
  using namespace json;
  return record<TokenError>("struct TokenError", required("error", &TokenError::error),
                            optional("error_description", &TokenError::error_description));
}

struct Xui {
  std::string uhs;
  std::optional<std::string> xid;
};
constexpr auto describe_json(json::Tag<Xui>) {
  using namespace json;
  return record<Xui>("struct Xui", required("uhs", &Xui::uhs), optional("xid", &Xui::xid));
}

struct DisplayClaims {
  std::vector<Xui> xui;
};
constexpr auto describe_json(json::Tag<DisplayClaims>) {
  using namespace json;
  return record<DisplayClaims>("struct DisplayClaims", required("xui", &DisplayClaims::xui));
}

struct XboxResponse {
  std::string token;
  DisplayClaims display_claims;
};
constexpr auto describe_json(json::Tag<XboxResponse>) {
  using namespace json;
  return record<XboxResponse>("struct XboxResponse", required("Token", &XboxResponse::token),
                              required("DisplayClaims", &XboxResponse::display_claims));
}

struct XstsError {
  std::optional<std::uint64_t> xerr;
};
constexpr auto describe_json(json::Tag<XstsError>) {
  using namespace json;
  return record<XstsError>("struct XstsError", optional("XErr", &XstsError::xerr));
}

struct McLoginResponse {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
};
constexpr auto describe_json(json::Tag<McLoginResponse>) {
  using namespace json;
  return record<McLoginResponse>("struct McLoginResponse", required("access_token", &McLoginResponse::access_token),
                                 optional("expires_in", &McLoginResponse::expires_in));
}

struct McProfile {
  std::string id;
  std::string name;
};
constexpr auto describe_json(json::Tag<McProfile>) {
  using namespace json;
  return record<McProfile>("struct McProfile", required("id", &McProfile::id), required("name", &McProfile::name));
}

// What a launch needs of a signed-in player.
struct McSession {
  std::string mc_access_token;
  std::string mc_uuid;
  std::string xuid;
  std::string name;
  std::uint64_t expires_at = 0;  // seconds since the Unix epoch
};

// {"mcAccessToken","mcUuid","xuid","name","expiresAt"} in that order.
nlohmann::ordered_json session_to_json(const McSession& session);

// The start of a sign-in as the front end gets it.
struct DeviceCodeStart {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

// {"deviceCode","userCode","verificationUri","expiresIn","interval"} in that order.
nlohmann::ordered_json device_code_start_to_json(const DeviceCodeStart& start);

// One poll's answer: still waiting (and perhaps asked to poll less often),
// or signed in.
struct PollResult {
  bool complete = false;
  bool slow_down = false;
  std::optional<McSession> session;
};

// {"status":"pending"}, {"status":"pending","slowDown":true} or
// {"status":"complete","session":{...}}.
nlohmann::ordered_json poll_result_to_json(const PollResult& result);

// Asks for a user code. `client_id` is already trimmed.
Result<DeviceCodeStart> request_device_code(const http::Client& client, const Endpoints& endpoints,
                                            const std::string& client_id);

// What one token request for a device code gave: the tokens once the player
// approved, otherwise still pending.
struct DeviceTokenPoll {
  std::optional<TokenResponse> tokens;
  bool slow_down = false;
};

// One token request for the device code; refusals become their message.
Result<DeviceTokenPoll> poll_device_token(const http::Client& client, const Endpoints& endpoints,
                                          const std::string& client_id, const std::string& device_code);

// New tokens for a stored refresh token.
Result<TokenResponse> refresh_microsoft_token(const http::Client& client, const Endpoints& endpoints,
                                              const std::string& client_id, const std::string& refresh_token);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The four requests from a Microsoft access token to a game session.
// `now` gives the time the session's lifetime counts from.
Result<McSession> xbox_sign_in_chain(const http::Client& client, const Endpoints& endpoints,
                                     const std::string& ms_access_token, const WallClock& now);

// The message for an XSTS refusal's XErr (or for none).
std::string xsts_error_text(std::optional<std::uint64_t> xerr);

// The message for a refused game-services login: its status, Content-Type and body.
std::string login_error_text(long status, std::string_view content_type, std::string_view body);

// The host name of an origin ("https://user.auth.xboxlive.com" gives
// "user.auth.xboxlive.com").
std::string origin_host(std::string_view origin);

}  // namespace zl::core
