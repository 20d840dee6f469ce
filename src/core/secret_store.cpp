#include "core/secret_store.hpp"

#include <fmt/format.h>

#include "config/app_id.hpp"
#include "platform/log.hpp"
#include "platform/private_file.hpp"
#include "text.hpp"

namespace zl {

namespace {

// No line written here may contain a secret value.
std::shared_ptr<spdlog::logger> logger() { return log::get(kSessionLogTarget); }

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

LauncherError unusable(const keychain::Failure& failure) { return LauncherError::secure_storage(failure.text); }

// The keychain could not take the value: keep it in the owner-only file.
Status store_in_file(const std::filesystem::path& fallback, std::string_view value, const LauncherError& why) {
  logger()->warn("no usable OS credential store ({}); keeping the secret in a file", why.display());
  return private_file::write(fallback, value);
}

// Reads the fallback file; a blank or non-UTF-8 file is removed and counts as nothing.
Result<std::optional<std::string>> read_file_secret(const std::filesystem::path& fallback) {
  ZL_TRY(auto content, private_file::read(fallback));
  if (!content) return std::optional<std::string>();
  if (utf8_lossy(*content) != *content || is_blank(*content)) {
    (void)private_file::remove(fallback);
    return std::optional<std::string>();
  }
  return content;
}

}  // namespace

std::filesystem::path session_file_path(const std::filesystem::path& data_root) {
  return data_root / std::string(kSessionFileName);
}

std::filesystem::path refresh_token_file_path(const std::filesystem::path& data_root) {
  return data_root / std::string(kRefreshTokenFileName);
}

Status remove_fallback_file(const std::filesystem::path& path) { return private_file::remove(path); }

Status store_secret(const keychain::Keychain& keychain, std::string_view account,
                    const std::filesystem::path& fallback, std::string_view value) {
  if (is_blank(value)) return delete_secret(keychain, account, fallback);
  if (value.size() > private_file::kMaxBytes) {
    return LauncherError::message(fmt::format("The value to store is {} bytes long; at most {} bytes can be stored.",
                                              value.size(), private_file::kMaxBytes));
  }

  auto entry = keychain.open_entry(config::kAppId, account);
  if (auto* failure = std::get_if<keychain::Failure>(&entry)) return store_in_file(fallback, value, unusable(*failure));
  if (auto failure = keychain.set_password(std::get<keychain::Entry>(entry), value)) {
    return store_in_file(fallback, value, unusable(*failure));
  }

  // Trust the keychain only once a fresh entry gives the value back unchanged.
  auto check = keychain.open_entry(config::kAppId, account);
  if (auto* failure = std::get_if<keychain::Failure>(&check)) return store_in_file(fallback, value, unusable(*failure));
  auto kept = keychain.get_password(std::get<keychain::Entry>(check));
  if (auto* failure = std::get_if<keychain::Failure>(&kept)) {
    return store_in_file(fallback, value,
                         LauncherError::message("The credential store did not keep the value: " + failure->text));
  }
  if (std::get<std::string>(kept) != value) {
    return store_in_file(fallback, value,
                         LauncherError::message("The credential store returned a different value than it was given."));
  }

  // An older copy in the file must not outlive the keychain item: a file
  // there is read first, as the value stored last.
  if (auto removed = remove_fallback_file(fallback); !removed.ok()) {
    logger()->warn("could not remove the secret fallback file: {}", removed.error().display());
    return removed;
  }
  return ok_status();
}

Result<std::optional<std::string>> read_secret(const keychain::Keychain& keychain, std::string_view account,
                                               const std::filesystem::path& fallback) {
  // A store that reached the keychain removes the file, so a file there holds
  // the value stored last (the keychain could not take it), however old the
  // keychain's item is.
  ZL_TRY(auto in_file, read_file_secret(fallback));
  if (in_file) return in_file;
  auto entry = keychain.open_entry(config::kAppId, account);
  if (auto* failure = std::get_if<keychain::Failure>(&entry)) {
    logger()->warn("could not read the OS credential store: {}", unusable(*failure).display());
    return std::optional<std::string>();
  }
  auto stored = keychain.get_password(std::get<keychain::Entry>(entry));
  if (auto* value = std::get_if<std::string>(&stored)) {
    if (!is_blank(*value)) return std::optional<std::string>(std::move(*value));
  } else {
    const auto& failure = std::get<keychain::Failure>(stored);
    if (failure.kind != keychain::Failure::Kind::NoEntry) {
      logger()->warn("could not read the OS credential store: {}", unusable(failure).display());
    }
  }
  return std::optional<std::string>();
}

Status delete_secret(const keychain::Keychain& keychain, std::string_view account,
                     const std::filesystem::path& fallback) {
  // The file goes whatever the keychain does; a keychain item that stays is
  // an error the caller sees, since it would be read again.
  const Status file_removed = remove_fallback_file(fallback);
  auto entry = keychain.open_entry(config::kAppId, account);
  if (auto* failure = std::get_if<keychain::Failure>(&entry)) {
    logger()->warn("no OS credential store to clear: {}", failure->text);
    // A store that is there but does not answer may still hold the item.
    if (failure->kind == keychain::Failure::Kind::Stalled) {
      return LauncherError::secure_storage("the stored credential could not be removed: " + failure->text);
    }
  } else if (auto failed = keychain.delete_credential(std::get<keychain::Entry>(entry))) {
    if (failed->kind != keychain::Failure::Kind::NoEntry) {
      logger()->warn("could not remove the stored credential: {}", failed->text);
      return LauncherError::secure_storage("the stored credential could not be removed: " + failed->text);
    }
  }
  return file_removed;
}

}  // namespace zl
