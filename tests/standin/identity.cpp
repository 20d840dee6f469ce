/*
 * Plays the six steps of a sign-in over HTTP. The constructor gives each step one successful
 * default reply and registers a route per step; when a request arrives, the handler takes the
 * front reply of its step's queue and drops it unless it is the last. Callers replace a queue with
 * script, often from the reply builders, and read back what a step received through requests,
 * which filters the server's log by path. The mutex guards the queues, and the handlers keep a
 * pointer to this object, so it must live as long as they can run.
 */
#include "standin/identity.hpp"

namespace zl::standin {

namespace {

constexpr IdentityStep kSteps[] = {IdentityStep::DeviceCode, IdentityStep::Token, IdentityStep::UserAuth,
                                   IdentityStep::Xsts,       IdentityStep::Login, IdentityStep::Profile};

const char* method_of(IdentityStep step) { return step == IdentityStep::Profile ? "GET" : "POST"; }

// Gives -1 for a character that is no hex digit, which form_decode uses to recognise a broken
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so an escaped plus stays a plus: "%2B" gives 2 * 16 + 11 = 43, which
// is '+', while a bare '+' becomes a space. A '%' without two hex digits after it is kept as it
// stands, so "100%" comes out unchanged.
std::string form_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string Identity::path(IdentityStep step) {
  switch (step) {
    case IdentityStep::DeviceCode: return "/ms/consumers/oauth2/v2.0/devicecode";
    case IdentityStep::Token: return "/ms/consumers/oauth2/v2.0/token";
    case IdentityStep::UserAuth: return "/xbl/user/authenticate";
    case IdentityStep::Xsts: return "/xsts/xsts/authorize";
    case IdentityStep::Login: return "/mcs/authentication/login_with_xbox";
    case IdentityStep::Profile: return "/mcs/minecraft/profile";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "/";
}

Identity::Identity(Server& server) : server_(server) {
  scripts_[IdentityStep::DeviceCode] = {Reply::json({{"device_code", kDeviceCode},
                                                     {"user_code", kUserCode},
                                                     {"verification_uri", "https://www.microsoft.com/link"},
                                                     {"expires_in", 900},
                                                     {"interval", 5},
                                                     {"message", "To sign in, use a web browser."}})};
  scripts_[IdentityStep::Token] = {tokens()};
  scripts_[IdentityStep::UserAuth] = {xbox_token(kUserToken, {{{"uhs", kUserHash}}})};
  scripts_[IdentityStep::Xsts] = {xbox_token(kXstsToken, {{{"uhs", kUserHash}, {"xid", kXuid}}})};
  scripts_[IdentityStep::Login] = {
      Reply::json({{"username", "c0ffee"}, {"access_token", kGameToken}, {"token_type", "Bearer"}, {"expires_in", 3600}})};
  scripts_[IdentityStep::Profile] = {Reply::json({{"id", kProfileId}, {"name", kProfileName}, {"skins", {}}})};
  // The queues are filled before the routes exist, and each has at least one reply, because the
  // handler calls front() without a check. A new step needs a default reply, an entry in kSteps
  // and a path.
  for (const IdentityStep step : kSteps) {
    server_.route(method_of(step), path(step), [this, step](const httplib::Request&, httplib::Response& res) {
      Reply reply;
      {
        // Requests may be handled on several threads. The reply is copied out under the lock, so
        // the response is written without holding it.
        std::lock_guard lock(mutex_);
        std::vector<Reply>& replies = scripts_[step];
        reply = replies.front();
        // With the script {A, B} the first request gets A, and the second and all later ones get
        // B.
        if (replies.size() > 1) replies.erase(replies.begin());
      }
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type);
    });
  }
}

void Identity::script(IdentityStep step, std::vector<Reply> replies) {
  // An empty script is ignored and the earlier replies stay, since an empty queue would break the
  // handler's front().
  if (replies.empty()) return;
  std::lock_guard lock(mutex_);
  scripts_[step] = std::move(replies);
}

std::vector<RequestRecord> Identity::requests(IdentityStep step) const {
  std::vector<RequestRecord> out;
  for (RequestRecord& r : server_.requests()) {
    // Steps are told apart by path alone; the request's method is not compared.
    if (r.path == path(step)) out.push_back(std::move(r));
  }
  return out;
}

Reply Identity::tokens(std::optional<std::string> refresh_token, std::string access_token) {
  nlohmann::ordered_json body = {{"token_type", "Bearer"},
                                 {"scope", "XboxLive.signin offline_access"},
                                 {"expires_in", 3600},
                                 {"access_token", access_token}};
  // Passing nullopt leaves the key out altogether instead of writing a null.
  if (refresh_token) body["refresh_token"] = *refresh_token;
  return Reply::json(body);
}

Reply Identity::token_error(const std::string& code, std::optional<std::string> description, int status) {
  nlohmann::ordered_json body = {{"error", code}};
  if (description) body["error_description"] = *description;
  // The braces make this an array with one element, not a plain number.
  body["error_codes"] = {70016};
  return Reply::json(body, status);
}

Reply Identity::xbox_token(const std::string& token, const nlohmann::ordered_json& xui) {
  return Reply::json({{"IssueInstant", "2026-12-15T10:00:00.0000000Z"},
                      {"NotAfter", "2026-12-29T10:00:00.0000000Z"},
                      {"Token", token},
                      {"DisplayClaims", {{"xui", xui}}}});
}

// Splits at '&' and '=' before decoding, so an escaped separator stays inside its value. "a=1&b"
// gives ("a", "1") and ("b", ""). Because start may equal the size, a trailing '&' adds a pair of
// empty texts; an empty body gives no pairs.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    const size_t end = std::min(body.find('&', start), body.size());
    const std::string pair = body.substr(start, end - start);
    const size_t eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)), eq == std::string::npos ? "" : form_decode(pair.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

}  // namespace zl::standin
