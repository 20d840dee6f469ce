/*
 * Runs device-code sign-in, session renewal and sign-out against one stored refresh token. The
 * three commands that contact the network first reduce the client id to a usable string, so a
 * missing id ends them before a request goes out. Polling and renewal then share a path: Microsoft
 * tokens go through the Xbox chain, and only a finished chain leads to storing the refresh token.
 * Between beginning and polling nothing is kept here; the caller holds the device code and passes
 * it back.
 */
#include "commands/auth.hpp"

#include "platform/log.hpp"
#include "text.hpp"

namespace zl {

Result<std::string> require_client_id(const std::optional<std::string>& client_id) {
  if (auto id = trimmed_nonempty(client_id)) return std::move(*id);
  return LauncherError::message(kClientIdMissing);
}

// Loading, storing and deleting must keep using the same account and file path, or sign-out would
// miss what sign-in saved.
Result<std::optional<std::string>> load_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  return read_secret(keychain, kRefreshTokenAccount, refresh_token_file_path(data_root));
}

void store_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root,
                         const std::optional<std::string>& token) {
  // OAuth lets a renewal answer omit the refresh token, in which case the old one stays in use.
  if (!token) return;
  Status stored = store_secret(keychain, kRefreshTokenAccount, refresh_token_file_path(data_root), *token);
  if (!stored.ok()) {
    log::get(kAuthLogTarget)->warn("could not store the Microsoft refresh token: {}", stored.error().display());
  }
}

Status msauth_clear_body(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  return delete_secret(keychain, kRefreshTokenAccount, refresh_token_file_path(data_root));
}

Result<nlohmann::json> msauth_signed_in(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  // An unreadable store means "not signed in", not a failure.
  auto token = load_refresh_token(keychain, data_root);
  // ok() has to come first: the optional can only be looked at when the read succeeded.
  return nlohmann::json(token.ok() && token->has_value());
}

Result<nlohmann::json> msauth_configured(const std::optional<std::string>& client_id) {
  return nlohmann::json(require_client_id(client_id).ok());
}

Result<nlohmann::json> msauth_clear(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  // A failed deletion returns its error here, so null is not reported while the token may remain.
  ZL_CHECK(msauth_clear_body(keychain, data_root));
  return nlohmann::json(nullptr);
}

Result<nlohmann::ordered_json> msauth_begin(const MicrosoftSignIn& sign_in,
                                            const std::optional<std::string>& client_id) {
  ZL_TRY(const std::string id, require_client_id(client_id));
  ZL_TRY(const core::DeviceCodeStart start, core::request_device_code(sign_in.client, sign_in.endpoints, id));
  return core::device_code_start_to_json(start);
}

Result<nlohmann::ordered_json> msauth_poll(const MicrosoftSignIn& sign_in, const std::optional<std::string>& client_id,
                                           const std::string& device_code) {
  ZL_TRY(const std::string id, require_client_id(client_id));
  ZL_TRY(const core::DeviceTokenPoll poll, core::poll_device_token(sign_in.client, sign_in.endpoints, id, device_code));
  core::PollResult result;
  // No tokens yet is an ordinary answer, not an error; real failures have already left through
  // ZL_TRY.
  if (!poll.tokens) {
    result.slow_down = poll.slow_down;
    return core::poll_result_to_json(result);
  }
  // Not const, because the session is moved into the result below. A failure here returns before
  // the token is stored.
  ZL_TRY(core::McSession session,
         core::xbox_sign_in_chain(sign_in.client, sign_in.endpoints, poll.tokens->access_token, sign_in.now));
  store_refresh_token(sign_in.keychain, sign_in.data_root, poll.tokens->refresh_token);
  result.complete = true;
  result.session = std::move(session);
  return core::poll_result_to_json(result);
}

Result<nlohmann::ordered_json> msauth_refresh(const MicrosoftSignIn& sign_in,
                                              const std::optional<std::string>& client_id) {
  ZL_TRY(const std::string id, require_client_id(client_id));
  // Unlike msauth_signed_in, an unreadable store is passed on as an error here, distinct from
  // having no token.
  ZL_TRY(const std::optional<std::string> stored, load_refresh_token(sign_in.keychain, sign_in.data_root));
  if (!stored) return LauncherError::message(kNotSignedInWithMicrosoft);
  ZL_TRY(const core::TokenResponse tokens,
         core::refresh_microsoft_token(sign_in.client, sign_in.endpoints, id, *stored));
  // Stored only once the whole chain worked, so a failed renewal keeps the old token.
  ZL_TRY(const core::McSession session,
         core::xbox_sign_in_chain(sign_in.client, sign_in.endpoints, tokens.access_token, sign_in.now));
  store_refresh_token(sign_in.keychain, sign_in.data_root, tokens.refresh_token);
  return core::session_to_json(session);
}

}  // namespace zl
