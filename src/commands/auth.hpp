// Microsoft sign-in commands: the device-code sign-in (begin, poll), the
// renewal of the game session from the stored refresh token, and the status
// and sign-out commands answered without a network request. The refresh
// token is read, stored and removed only through the three functions below
// that touch the secret store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/msauth.hpp"
#include "core/secret_store.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "platform/http.hpp"
#include "platform/keychain.hpp"

namespace zl {

inline constexpr const char* kClientIdMissing = "Microsoft sign-in is not set up in this build of the launcher.";
inline constexpr const char* kNotSignedInWithMicrosoft = "You are not signed in with Microsoft on this device.";
inline constexpr const char* kAuthLogTarget = "zarvo_launcher_lib::commands::auth";

// What the sign-in commands work with.
struct MicrosoftSignIn {
  const http::Client& client;
  const Endpoints& endpoints;
  const keychain::Keychain& keychain;
  std::filesystem::path data_root;
  core::WallClock now;
};

// The id trimmed of white space; absent or blank ids are refused.
Result<std::string> require_client_id(const std::optional<std::string>& client_id);

// The stored Microsoft refresh token, if any.
Result<std::optional<std::string>> load_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

// Keeps a new refresh token; none leaves the stored one, a blank one removes
// it. A failure only costs a warning: the sign-in stands.
void store_refresh_token(const keychain::Keychain& keychain, const std::filesystem::path& data_root,
                         const std::optional<std::string>& token);

// Forgets the stored refresh token (keychain item and "msa.dat").
Status msauth_clear_body(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

// true when a refresh token is stored; false when none is or it cannot be read.
Result<nlohmann::json> msauth_signed_in(const keychain::Keychain& keychain, const std::filesystem::path& data_root);
// true when the client id is usable; never fails.
Result<nlohmann::json> msauth_configured(const std::optional<std::string>& client_id);
// null once the refresh token is gone.
Result<nlohmann::json> msauth_clear(const keychain::Keychain& keychain, const std::filesystem::path& data_root);

// The user code to show and the device code to poll with.
Result<nlohmann::ordered_json> msauth_begin(const MicrosoftSignIn& sign_in, const std::optional<std::string>& client_id);
// One poll: pending, or complete with the game session (the refresh token is then stored).
Result<nlohmann::ordered_json> msauth_poll(const MicrosoftSignIn& sign_in, const std::optional<std::string>& client_id,
                                           const std::string& device_code);
// A fresh game session from the stored refresh token.
Result<nlohmann::ordered_json> msauth_refresh(const MicrosoftSignIn& sign_in,
                                              const std::optional<std::string>& client_id);

}  // namespace zl
