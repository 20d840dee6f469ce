#include "commands/auth.hpp"

#include "text.hpp"

namespace zl {

Result<std::string> require_client_id(const std::optional<std::string>& client_id) {
  if (auto id = trimmed_nonempty(client_id)) return std::move(*id);
  return LauncherError::message(kClientIdMissing);
}

Result<std::optional<std::string>> load_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  return read_secret(keychain, kRefreshTokenAccount, refresh_token_file_path(data_root));
}

Status msauth_clear_body(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  return delete_secret(keychain, kRefreshTokenAccount, refresh_token_file_path(data_root));
}

Result<nlohmann::json> msauth_signed_in(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  // An unreadable store means "not signed in", not a failure.
  auto token = load_refresh_token(keychain, data_root);
  return nlohmann::json(token.ok() && token->has_value());
}

Result<nlohmann::json> msauth_configured(const std::optional<std::string>& client_id) {
  return nlohmann::json(require_client_id(client_id).ok());
}

Result<nlohmann::json> msauth_clear(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  ZL_CHECK(msauth_clear_body(keychain, data_root));
  return nlohmann::json(nullptr);
}

}  // namespace zl
