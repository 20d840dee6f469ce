/*
 * Keeps one text in the secret store under a single account, with a file path derived from the
 * data root. All three functions must pass the same account and path to find each other's entry.
 */
#include "commands/session.hpp"

namespace zl {

Result<nlohmann::json> secure_store_session(const keychain::Keychain& keychain,
                                            const std::filesystem::path& data_root, const std::string& data) {
  ZL_CHECK(store_secret(keychain, kSessionAccount, session_file_path(data_root), data));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> secure_load_session(const keychain::Keychain& keychain, const std::filesystem::path& data_root) {
  ZL_TRY(auto stored, read_secret(keychain, kSessionAccount, session_file_path(data_root)));
  // Nothing stored is a success holding JSON null, so the caller can tell it from a failed read.
  if (!stored) return nlohmann::json(nullptr);
  return nlohmann::json(std::move(*stored));
}

Result<nlohmann::json> secure_clear_session(const keychain::Keychain& keychain,
                                            const std::filesystem::path& data_root) {
  ZL_CHECK(delete_secret(keychain, kSessionAccount, session_file_path(data_root)));
  return nlohmann::json(nullptr);
}

}  // namespace zl
