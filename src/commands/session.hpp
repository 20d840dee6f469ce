// The commands that keep the front end's back-end session in the secret store.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/secret_store.hpp"
#include "error.hpp"
#include "platform/keychain.hpp"

namespace zl {

// null / the stored text or null / null.
Result<nlohmann::json> secure_store_session(const keychain::Keychain& keychain,
                                            const std::filesystem::path& data_root, const std::string& data);
Result<nlohmann::json> secure_load_session(const keychain::Keychain& keychain, const std::filesystem::path& data_root);
Result<nlohmann::json> secure_clear_session(const keychain::Keychain& keychain,
                                            const std::filesystem::path& data_root);

}  // namespace zl
