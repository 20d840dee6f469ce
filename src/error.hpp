// The one error type of the native core and the result type every fallible
// operation returns.
#pragma once

#include <cassert>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

namespace zl {

class LauncherError {
 public:
  enum class Kind { Io, Network, Json, Archive, SecureStorage, Verification, Message };

  static LauncherError io(std::string description) { return {Kind::Io, std::move(description)}; }
  static LauncherError network(std::string description) { return {Kind::Network, std::move(description)}; }
  static LauncherError json(std::string description) { return {Kind::Json, std::move(description)}; }
  static LauncherError archive(std::string description) { return {Kind::Archive, std::move(description)}; }
  static LauncherError secure_storage(std::string description) {
    return {Kind::SecureStorage, std::move(description)};
  }
  static LauncherError message(std::string text) { return {Kind::Message, std::move(text)}; }
  static LauncherError verification(std::string what, std::string expected, std::string got);

  // File-system facility errors: the system's own description of the failure.
  static LauncherError from_error_code(const std::error_code& ec);
  static LauncherError from_errno(int err);
  static LauncherError from_filesystem(const std::filesystem::filesystem_error& e);

  Kind kind() const { return kind_; }
  // The wrapped description (or the text of a Message).
  const std::string& description() const { return text_; }
  const std::string& what() const { return what_; }
  const std::string& expected() const { return expected_; }
  const std::string& got() const { return got_; }
  // The system's error number behind a file-system error, when it had one.
  std::optional<int> os_error() const { return os_error_; }

  // The display text: the only part of an error the player ever sees.
  std::string display() const;

 private:
  LauncherError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::string what_, expected_, got_;
  std::optional<int> os_error_;
};

// Appends the display text to `sink`.
void fmt_launcher_error(const LauncherError& error, std::string& sink);
// The command form of an error: its display text as a JSON string value.
nlohmann::json serialize_launcher_error(const LauncherError& error);

// A value or a LauncherError. Small stand-in for std::expected, which g++ 12 lacks.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(LauncherError error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const LauncherError& error() const& { assert(!ok()); return std::get<1>(data_); }
  LauncherError&& error() && { assert(!ok()); return std::get<1>(std::move(data_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, LauncherError> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(LauncherError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const LauncherError& error() const& { assert(failed_); return error_; }
  LauncherError&& error() && { assert(failed_); return std::move(error_); }

 private:
  LauncherError error_ = LauncherError::message("");
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

}  // namespace zl

#define ZL_CONCAT_INNER(a, b) a##b
#define ZL_CONCAT(a, b) ZL_CONCAT_INNER(a, b)

// ZL_TRY(auto x, expr): evaluates expr (a Result); on error returns the error
// from the enclosing function, else binds the value to the declaration.
#define ZL_TRY(decl, expr) ZL_TRY_IMPL(ZL_CONCAT(zl_try_, __LINE__), decl, expr)
#define ZL_TRY_IMPL(tmp, decl, expr)               \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return std::move(tmp).error();    \
  decl = std::move(tmp).value()

// ZL_CHECK(expr): evaluates a Status (or any Result) and returns its error.
#define ZL_CHECK(expr) ZL_CHECK_IMPL(ZL_CONCAT(zl_check_, __LINE__), expr)
#define ZL_CHECK_IMPL(tmp, expr)                   \
  do {                                             \
    auto tmp = (expr);                             \
    if (!tmp.ok()) return std::move(tmp).error();  \
  } while (0)
