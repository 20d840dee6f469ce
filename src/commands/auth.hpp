// Microsoft sign-in: the client-id check, the stored refresh token, and the
// three status and sign-out commands answered without a network request.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/secret_store.hpp"
#include "error.hpp"
#include "platform/keychain.hpp"

namespace zl {

inline constexpr const char* kClientIdMissing = "Microsoft sign-in is not set up in this build of the launcher.";

// The id trimmed of white space; absent or blank ids are refused.
Result<std::string> require_client_id(const std::optional<std::string>& client_id);

// The stored Microsoft refresh token, if any.
Result<std::optional<std::string>> load_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

// Forgets the stored refresh token (keychain item and "msa.dat").
Status msauth_clear_body(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

// true when a refresh token is stored; false when none is or it cannot be read.
Result<nlohmann::json> msauth_signed_in(const keychain::Keychain& keychain, const std::filesystem::path& data_root);
// true when the client id is usable; never fails.
Result<nlohmann::json> msauth_configured(const std::optional<std::string>& client_id);
// null once the refresh token is gone.
Result<nlohmann::json> msauth_clear(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

}  // namespace zl
