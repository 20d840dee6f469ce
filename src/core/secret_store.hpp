// The secret store: the front end's back-end session and the Microsoft
// refresh token.
//
// A secret lives in the keychain under the application identifier and its
// account name; when the keychain cannot be used it lives in a fallback file
// in the data root that only the user may read. A store that reaches the
// keychain removes the file, so a file there is what was stored last, and
// reading takes it first. Keychain trouble on a store or a read is logged and
// falls back to the file; a removal the keychain refuses is an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "platform/keychain.hpp"

namespace zl {

inline constexpr std::string_view kSessionAccount = "session";
inline constexpr std::string_view kRefreshTokenAccount = "msa-refresh";
inline constexpr std::string_view kSessionFileName = "session.dat";
inline constexpr std::string_view kRefreshTokenFileName = "msa.dat";
inline constexpr const char* kSessionLogTarget = "zarvo_launcher_lib::commands::session";

// "session.dat" / "msa.dat" in the data root.
std::filesystem::path session_file_path(const std::filesystem::path& data_root);
std::filesystem::path refresh_token_file_path(const std::filesystem::path& data_root);

// Stores `value` unchanged; a blank value (only Unicode white space) deletes
// the secret instead. A value longer than private_file::kMaxBytes is refused
// and nothing changes: wherever it went, it could not be read back.
Status store_secret(const keychain::Keychain& keychain, std::string_view account,
                    const std::filesystem::path& fallback, std::string_view value);

// The stored value, exactly as stored; nothing when no usable value is stored.
Result<std::optional<std::string>> read_secret(const keychain::Keychain& keychain, std::string_view account,
                                               const std::filesystem::path& fallback);

// Removes the secret from the keychain and its fallback file.
Status delete_secret(const keychain::Keychain& keychain, std::string_view account,
                     const std::filesystem::path& fallback);

// A missing file counts as removed.
Status remove_fallback_file(const std::filesystem::path& path);

}  // namespace zl
