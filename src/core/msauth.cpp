/*
 * Signs a player in over HTTP and turns each refusal into a message for the player. A device code
 * from request_device_code is polled with poll_device_token until tokens arrive, or
 * refresh_microsoft_token trades a stored refresh token for new ones; the access token then goes
 * through xbox_sign_in_chain, which ends in an McSession. Every request passes through send, and
 * success bodies are parsed by read_reply, so transport failures and unreadable replies come out
 * as network errors while refusals carry their own text. Nothing is kept between calls: the caller
 * holds the codes and tokens.
 */
#include "core/msauth.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "platform/charset.hpp"
#include "platform/log.hpp"
#include "text.hpp"

namespace zl::core {

namespace {

constexpr const char* kBeginRefused = "Could not reach Microsoft to begin sign-in. Check your internet connection.";
constexpr const char* kDeclined = "The Microsoft sign-in request was declined.";
constexpr const char* kExpiredCode = "The sign-in code expired before it was approved. Please try again.";
// A format string, unlike the other messages here: it has to go through fmt::format with the error
// code before it is shown.
constexpr const char* kSignInFailed = "Microsoft sign-in failed ({}).";
constexpr const char* kRefreshRefused = "Your Microsoft sign-in has expired. Please sign in again.";
constexpr const char* kXboxRejectedMicrosoft = "Xbox Live rejected the Microsoft sign-in.";
constexpr const char* kXboxRejected = "Xbox Live rejected the sign-in.";
constexpr const char* kNoXboxProfile = "Xbox did not return a profile for this Microsoft account.";
constexpr const char* kNoGame = "This Microsoft account does not own Minecraft: Java Edition.";
constexpr const char* kAppRegistration =
    "Microsoft rejected this launcher's Azure app registration. Minecraft only accepts client IDs it has approved, "
    "and new self-registered ones are currently refused \u2014 this is a Microsoft-side restriction, not a problem "
    "with your account or licence.";
constexpr const char* kLoginNoGame =
    "Minecraft refused the sign-in: this Microsoft account does not own Minecraft: Java Edition.";
constexpr const char* kLoginUnavailable =
    "Minecraft's sign-in service is temporarily unavailable. Please try again in a minute.";
constexpr const char* kLoginRefused = "Minecraft did not accept the Xbox sign-in.";
constexpr size_t kExcerptScalars = 200;

bool is_success(long status) { return status >= 200 && status <= 299; }

// An error page is read only as far as its head, which is all its texts use.
constexpr size_t kErrorHeadBytes = 64 * 1024;

// The reply of one request of the chain. A success body is capped (the
// request fails beyond it); of an error body only the head is kept and the
// rest is not read, so a huge error page still gives the service's own text.
Result<http::Response> send(const http::Client& client, http::Request request) {
  http::Response out;
  // Tells a transfer that on_chunk ended on purpose from one that really failed, since send
  // reports both as an error.
  bool head_kept = false;
  auto on_head = [&](const http::ResponseHead& head) -> Status {
    // Saved as soon as it arrives because on_chunk chooses its limit by the status, and because a
    // transfer ended early returns no head of its own.
    out.head = head;
    return ok_status();
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (is_success(out.head.status)) {
      // The size is tested before appending, so the body never grows past the cap; a reply of
      // exactly kMaxSignInReplyBytes is still accepted.
      if (out.body.size() + chunk.size() > kMaxSignInReplyBytes) {
        return LauncherError::network(
            fmt::format("the response from {} is larger than {} bytes", out.head.url, kMaxSignInReplyBytes));
      }
      out.body.append(chunk);
      return ok_status();
    }
    // Cannot wrap below zero: the body stops at kErrorHeadBytes, and the chunk that fills it ends
    // the transfer. With 60 KiB held and a 10 KiB chunk, room is 4 KiB, so 4 KiB are appended and
    // the rest is dropped.
    const size_t room = kErrorHeadBytes - out.body.size();
    out.body.append(chunk.substr(0, room));
    if (chunk.size() < room) return ok_status();
    head_kept = true;
    return LauncherError::network("enough of the error page");  // ends the transfer; not shown
  };
  auto sent = client.send(request, on_head, on_chunk);
  // Has to come before the check of sent, which holds the placeholder error from on_chunk at this
  // point and would hide the service's reply.
  if (head_kept) return out;
  if (!sent.ok()) {
    // Other kinds of error are recast as Network, so callers see one kind for every request that
    // did not complete.
    if (sent.error().kind() != LauncherError::Kind::Network) return LauncherError::network(sent.error().description());
    return std::move(sent).error();
  }
  out.head = std::move(sent).value();
  return out;
}

http::Request form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = http::Body::form(fields);
  return request;
}

// Every request of the chain asks for JSON.
http::Request chain_request(std::string method, std::string url, std::optional<nlohmann::ordered_json> body) {
  http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.emplace_back("Accept", "application/json");
  // Without a body, as in the GET for the profile, neither content nor a content type is set.
  if (body) request.body = http::Body::bytes(body->dump(), "application/json");
  return request;
}

// A success reply that is not the expected record counts as a failure of the connection.
template <typename T>
Result<T> read_reply(std::string_view what, const std::string& body) {
  auto record = json::read<T>(body);
  if (!record.ok()) {
    return LauncherError::network(fmt::format("{} returned an unreadable reply: {}", what, record.error().description()));
  }
  return record;
}

// The next Unicode scalar of valid UTF-8 at `pos` and its length.
size_t next_scalar(std::string_view text, size_t pos, char32_t& out) {
  // Needs pos to be inside the text. The lead byte gives the length and the top bits, and each
  // later byte adds six more: C3 A9 starts with 3, and 3 * 64 + 41 gives 233, which is U+00E9. The
  // tests run from the highest lead byte down because each range includes the ones above it.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t len = 1;
  char32_t cp = b0;
  if (b0 >= 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  }
  // A sequence cut off by the end of the text is shortened to what is left, so no byte past the
  // end is read; the length is still at least 1, which keeps the caller's loop moving.
  if (pos + len > text.size()) len = text.size() - pos;
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  out = cp;
  return len;
}

// The words of the text joined by single blanks.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool gap = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t len = next_scalar(text, pos, c);
    if (is_unicode_space(c)) {
      gap = true;
    } else {
      // The blank is written only when the next word starts, so leading and trailing white space
      // leaves nothing behind: "  a \n b " becomes "a b".
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when cast
  // to unsigned.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

nlohmann::ordered_json session_to_json(const McSession& session) {
  // The result holds the live access token, so it must stay out of the log like the session
  // itself. ordered_json keeps the keys in the order written here.
  return {{"mcAccessToken", session.mc_access_token},
          {"mcUuid", session.mc_uuid},
          {"xuid", session.xuid},
          {"name", session.name},
          {"expiresAt", session.expires_at}};
}

nlohmann::ordered_json device_code_start_to_json(const DeviceCodeStart& start) {
  return {{"deviceCode", start.device_code},
          {"userCode", start.user_code},
          {"verificationUri", start.verification_uri},
          {"expiresIn", start.expires_in},
          {"interval", start.interval}};
}

nlohmann::ordered_json poll_result_to_json(const PollResult& result) {
  nlohmann::ordered_json out = {{"status", result.complete ? "complete" : "pending"}};
  // Both conditions are needed before the session is dereferenced. The slowDown key is written
  // only when true, so a reader has to take its absence as false.
  if (result.complete && result.session) {
    out["session"] = session_to_json(*result.session);
  } else if (result.slow_down) {
    out["slowDown"] = true;
  }
  return out;
}

std::string origin_host(std::string_view origin) {
  const size_t scheme = origin.find("://");
  std::string_view rest = scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 address has colons of its own, so it is taken up to its bracket before the
  // port search: "[::1]:80" gives "[::1]". With no closing bracket, npos + 1 wraps to 0 and the
  // result is empty.
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

Result<DeviceCodeStart> request_device_code(const http::Client& client, const Endpoints& endpoints,
                                            const std::string& client_id) {
  ZL_TRY(const http::Response response,
         send(client, form_post(endpoints.microsoft_login + std::string(kDeviceCodePath),
                                {{"client_id", client_id}, {"scope", std::string(kSignInScope)}})));
  if (!is_success(response.head.status)) {
    // Only the status is logged, as the body may hold codes or account details.
    log::get(kMsAuthLogTarget)->warn("the device-code request was refused with HTTP {}", response.head.status);
    return LauncherError::message(kBeginRefused);
  }
  ZL_TRY(DeviceCodeResponse reply, read_reply<DeviceCodeResponse>("Microsoft", response.body));
  return DeviceCodeStart{std::move(reply.device_code), std::move(reply.user_code),
                         std::move(reply.verification_uri), reply.expires_in, reply.interval};
}

Result<DeviceTokenPoll> poll_device_token(const http::Client& client, const Endpoints& endpoints,
                                          const std::string& client_id, const std::string& device_code) {
  ZL_TRY(const http::Response response,
         send(client, form_post(endpoints.microsoft_login + std::string(kTokenPath),
                                {{"client_id", client_id},
                                 {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                 {"device_code", device_code}})));
  if (is_success(response.head.status)) {
    ZL_TRY(TokenResponse tokens, read_reply<TokenResponse>("Microsoft", response.body));
    return DeviceTokenPoll{std::move(tokens), false};
  }
  auto refusal = json::read<TokenError>(response.body);
  // A body that is not the expected record, such as a proxy's HTML page, still gets a code, so the
  // player sees "Microsoft sign-in failed (unknown_error)."
  const TokenError error = refusal.ok() ? std::move(refusal).value() : TokenError{"unknown_error", std::nullopt};
  // The device-code flow reports waiting as an error reply, so this is the normal answer until the
  // player acts. An empty DeviceTokenPoll, with no tokens and no slow_down, means keep polling.
  if (error.error == "authorization_pending") return DeviceTokenPoll{};
  // The player's code stays good; the caller is to poll 5 s less often from now on.
  if (error.error == "slow_down") return DeviceTokenPoll{std::nullopt, true};
  if (error.error == "authorization_declined") return LauncherError::message(kDeclined);
  if (error.error == "expired_token") return LauncherError::message(kExpiredCode);
  // A blank description would show as an empty message; the code says more.
  if (error.error_description && !trim_unicode(*error.error_description).empty()) {
    return LauncherError::message(*error.error_description);
  }
  return LauncherError::message(fmt::format(kSignInFailed, error.error));
}

// Uses the same token endpoint as the polling, with another grant type. The reply may come without
// a new refresh token, which is why that field is optional in TokenResponse; a caller has to check
// it before replacing the stored one.
Result<TokenResponse> refresh_microsoft_token(const http::Client& client, const Endpoints& endpoints,
                                              const std::string& client_id, const std::string& refresh_token) {
  ZL_TRY(const http::Response response,
         send(client, form_post(endpoints.microsoft_login + std::string(kTokenPath),
                                {{"client_id", client_id},
                                 {"grant_type", "refresh_token"},
                                 {"refresh_token", refresh_token},
                                 {"scope", std::string(kSignInScope)}})));
  if (!is_success(response.head.status)) {
    log::get(kMsAuthLogTarget)->info("the refresh token was refused with HTTP {}", response.head.status);
    return LauncherError::message(kRefreshRefused);
  }
  return read_reply<TokenResponse>("Microsoft", response.body);
}

std::string xsts_error_text(std::optional<std::uint64_t> xerr) {
  if (!xerr) return kXboxRejected;
  // The codes lie above 2147483647, the largest signed 32-bit value, hence the 64-bit type and the
  // ull suffixes. A code not listed gets the same general text as no code at all.
  switch (*xerr) {
    case 2148916233ull:
      return fmt::format("This Microsoft account has no Xbox profile yet. Sign in once at {} to create one, then try "
                         "again.",
                         kXboxSite);
    case 2148916234ull: return kXboxRejected;
    case 2148916235ull: return "Xbox Live is not available in this account's country or region.";
    case 2148916236ull:
    case 2148916237ull: return "This account needs adult verification before it can use Xbox Live.";
    case 2148916238ull:
      return "This is a child account and must be added to a family by an adult before it can sign in.";
    default: return kXboxRejected;
  }
}

// Picks a message from the body and status, then appends what the service said. Status 503 with
// the body " Service\n down " gives the kLoginUnavailable text followed by " (HTTP 503: Service
// down)".
std::string login_error_text(long status, std::string_view content_type, std::string_view body) {
  const auto charset = platform::content_type_charset(content_type);
  const std::string text = platform::decode_to_utf8(body, charset.value_or("UTF-8"));
  const std::string lower = unicode_lower(text);
  const char* message = kLoginRefused;
  // The body is tested before the status: a 403 that names the app registration would otherwise be
  // reported as an account without the game.
  if (lower.find("invalid app registration") != std::string::npos || lower.find("appreginfo") != std::string::npos) {
    message = kAppRegistration;
  } else if (status == 403 || status == 404) {
    message = kLoginNoGame;
  } else if (status >= 500 && status <= 599) {
    message = kLoginUnavailable;
  }
  const std::string excerpt = first_scalars(collapse_white_space(text), kExcerptScalars);
  // Avoids a dangling colon after the status when the body is empty or only white space.
  if (excerpt.empty()) return fmt::format("{} (HTTP {})", message, status);
  return fmt::format("{} (HTTP {}: {})", message, status, excerpt);
}

// Each reply supplies the credential for the next request, so the four steps cannot be reordered,
// and the first failure ends the chain with no partial session. SiteName and the second
// RelyingParty are derived from the endpoints through origin_host, so pointing an endpoint
// elsewhere changes the request bodies too.
Result<McSession> xbox_sign_in_chain(const http::Client& client, const Endpoints& endpoints,
                                     const std::string& ms_access_token, const WallClock& now) {
  auto logger = log::get(kMsAuthLogTarget);

  // 1. Xbox Live user token.
  const nlohmann::ordered_json user_auth = {
      {"Properties",
       {{"AuthMethod", "RPS"}, {"SiteName", origin_host(endpoints.xbox_user_auth)}, {"RpsTicket", "d=" + ms_access_token}}},
      {"RelyingParty", kXboxRelyingParty},
      {"TokenType", "JWT"}};
  ZL_TRY(const http::Response user,
         send(client, chain_request("POST", endpoints.xbox_user_auth + "/user/authenticate", user_auth)));
  if (!is_success(user.head.status)) {
    logger->warn("Xbox Live user authentication answered HTTP {}", user.head.status);
    return LauncherError::message(kXboxRejectedMicrosoft);
  }
  ZL_TRY(const XboxResponse user_token, read_reply<XboxResponse>("Xbox Live", user.body));

  // 2. XSTS token for the game services.
  const nlohmann::ordered_json xsts_body = {
      {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {user_token.token}}}},
      {"RelyingParty", "rp://" + origin_host(endpoints.game_services) + "/"},
      {"TokenType", "JWT"}};
  ZL_TRY(const http::Response xsts,
         send(client, chain_request("POST", endpoints.xbox_xsts + "/xsts/authorize", xsts_body)));
  if (!is_success(xsts.head.status)) {
    auto refusal = json::read<XstsError>(xsts.body);
    // An unreadable refusal is treated like one without an XErr, so the player still gets the
    // general text.
    const std::optional<std::uint64_t> xerr = refusal.ok() ? refusal->xerr : std::nullopt;
    logger->warn("XSTS authorization answered HTTP {} (XErr {})", xsts.head.status,
                 xerr ? std::to_string(*xerr) : "none");
    return LauncherError::message(xsts_error_text(xerr));
  }
  ZL_TRY(const XboxResponse xsts_token, read_reply<XboxResponse>("Xbox Live", xsts.body));
  // Guards the front() below, which is undefined on an empty vector. Only the first entry is used;
  // its uhs goes into the login and its xid into the session.
  if (xsts_token.display_claims.xui.empty()) return LauncherError::message(kNoXboxProfile);
  const Xui& player = xsts_token.display_claims.xui.front();

  // 3. Game-services login with the Xbox identity.
  const nlohmann::ordered_json login_body = {{"identityToken", "XBL3.0 x=" + player.uhs + ";" + xsts_token.token}};
  // The uhs and the token have to come from the same XSTS reply. With uhs "12" and token "ab" the
  // identity token reads "XBL3.0 x=12;ab".
  ZL_TRY(const http::Response login,
         send(client, chain_request("POST", endpoints.game_services + "/authentication/login_with_xbox", login_body)));
  if (!is_success(login.head.status)) {
    logger->warn("the game-services login answered HTTP {}", login.head.status);
    return LauncherError::message(
        login_error_text(login.head.status, login.head.header("Content-Type").value_or(""), login.body));
  }
  ZL_TRY(const McLoginResponse game_login, read_reply<McLoginResponse>("Minecraft", login.body));

  // 4. The player's game profile.
  http::Request profile_request = chain_request("GET", endpoints.game_services + "/minecraft/profile", std::nullopt);
  // From here on the game's own access token is used; the Xbox tokens are not needed again.
  profile_request.headers.emplace_back("Authorization", "Bearer " + game_login.access_token);
  ZL_TRY(const http::Response profile_reply, send(client, std::move(profile_request)));
  if (!is_success(profile_reply.head.status)) {
    logger->warn("the game profile request answered HTTP {}", profile_reply.head.status);
    return LauncherError::message(kNoGame);
  }
  ZL_TRY(McProfile profile, read_reply<McProfile>("Minecraft", profile_reply.body));

  McSession session;
  session.mc_access_token = game_login.access_token;
  session.mc_uuid = std::move(profile.id);
  // A reply without an xid is no failure: the session then has an empty xuid.
  session.xuid = player.xid.value_or("");
  session.name = std::move(profile.name);
  // A lifetime near the largest number would wrap to an expiry in the past.
  const std::uint64_t issued = unix_seconds(now());
  const std::uint64_t lifetime = game_login.expires_in.value_or(kDefaultSessionSeconds);
  // The room left is compared by subtraction because the sum itself could wrap. Issued at
  // 1700000000 with a lifetime of 86400, the session expires at 1700086400; an oversized lifetime
  // is held at UINT64_MAX.
  session.expires_at = lifetime > UINT64_MAX - issued ? UINT64_MAX : issued + lifetime;
  return session;
}

}  // namespace zl::core
