// The identity roles of the stand-in on one server, each under its own path
// prefix: the Microsoft identity platform's device-code and token endpoints
// ("/ms"), Xbox Live user authentication ("/xbl"), XSTS ("/xsts") and the
// game services' login and profile ("/mcs"). Every step answers a script of
// replies in order, the last one repeating; out of the box each step
// succeeds. The server's request log keeps the headers and bodies (forms and
// JSON) of every request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";

  static Reply json(const nlohmann::ordered_json& value, int status = 200) { return {status, value.dump()}; }
};

enum class IdentityStep { DeviceCode, Token, UserAuth, Xsts, Login, Profile };

class Identity {
 public:
  explicit Identity(Server& server);

  // What Endpoints::microsoft_login, xbox_user_auth, xbox_xsts and game_services hold.
  std::string microsoft_origin() const { return server_.url("/ms"); }
  std::string xbox_user_auth_origin() const { return server_.url("/xbl"); }
  std::string xsts_origin() const { return server_.url("/xsts"); }
  std::string game_services_origin() const { return server_.url("/mcs"); }

  static std::string path(IdentityStep step);

  // The replies of the step's next requests, in order; the last one repeats.
  void script(IdentityStep step, std::vector<Reply> replies);

  // The requests the step received, oldest first.
  std::vector<RequestRecord> requests(IdentityStep step) const;

  // The tokens and ids of the default replies.
  static constexpr const char* kDeviceCode = "device-code-7f3a";
  static constexpr const char* kUserCode = "ABCD-EFGH";
  static constexpr const char* kMicrosoftAccessToken = "ms-access-token-5c1e";
  static constexpr const char* kMicrosoftRefreshToken = "ms-refresh-token-92bd";
  static constexpr const char* kUserToken = "xbl-user-token-41aa";
  static constexpr const char* kXstsToken = "xsts-token-0d77";
  static constexpr const char* kUserHash = "user-hash-1234";
  static constexpr const char* kXuid = "2535405290000001";
  static constexpr const char* kGameToken = "mc-access-token-e0f1";
  static constexpr const char* kProfileId = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  static constexpr const char* kProfileName = "Zarvo_Player";

  // Token endpoint replies.
  static Reply tokens(std::optional<std::string> refresh_token = std::string(kMicrosoftRefreshToken),
                      std::string access_token = kMicrosoftAccessToken);
  static Reply token_error(const std::string& code, std::optional<std::string> description = std::nullopt,
                           int status = 400);
  // User-auth and XSTS replies.
  static Reply xbox_token(const std::string& token, const nlohmann::ordered_json& xui);

 private:
  Server& server_;
  mutable std::mutex mutex_;
  std::map<IdentityStep, std::vector<Reply>> scripts_;
};

// The fields of a form body (application/x-www-form-urlencoded), decoded, in order.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string& body);

}  // namespace zl::standin
