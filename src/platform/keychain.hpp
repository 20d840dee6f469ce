// The operating system's credential store as four steps: open an entry
// (service, account), set its password, get it, delete it. On Linux this is
// the Secret Service (libsecret); on macOS the user's default keychain with
// generic-password items. The steps are a record of functions so the secret
// store's rules can be exercised against a scripted store in tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zl::keychain {

struct Failure {
  enum class Kind {
    NoEntry,  // the item does not exist
    NotUtf8,  // the item's password is not UTF-8 text
    Stalled,  // the store did not answer in time: it may still hold the item
    Other,    // the store could not be used
  };
  Kind kind = Kind::Other;
  std::string text;  // the credential store's own description; never holds a password
};

// The address of one item; each step looks the item up afresh.
struct Entry {
  std::string service;
  std::string account;
};

struct Keychain {
  // Fails when the store cannot be reached at all.
  std::function<std::variant<Entry, Failure>(std::string_view service, std::string_view account)> open_entry;
  // Replaces the item's password, adding the item when it does not exist.
  std::function<std::optional<Failure>(const Entry&, std::string_view password)> set_password;
  std::function<std::variant<std::string, Failure>(const Entry&)> get_password;
  std::function<std::optional<Failure>(const Entry&)> delete_credential;
};

// The Secret Service answers in milliseconds when it can; a step still waiting
// after this long is stuck on something like an unlock prompt nobody answers,
// and is given up so the caller can fall back instead of hanging.
inline constexpr std::chrono::milliseconds kStepTimeout{5000};

// The system's credential store, its items kept for the application
// `application_id`; every step gives up after `timeout`.
Keychain system_keychain(std::string_view application_id, std::chrono::milliseconds timeout = kStepTimeout);

}  // namespace zl::keychain
