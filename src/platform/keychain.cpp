#include "platform/keychain.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "text.hpp"

#if defined(__APPLE__)
#include <Security/Security.h>
#else
#include <libsecret/secret.h>
#endif

namespace zl::keychain {

namespace {

bool is_utf8(std::string_view text) { return utf8_lossy(text) == text; }

Failure other(std::string text) { return {Failure::Kind::Other, std::move(text)}; }

// Item attributes are UTF-8 text on every store.
std::optional<Failure> check_names(std::string_view service, std::string_view account) {
  if (service.empty() || account.empty()) return other("an item needs a service and an account name");
  if (!is_utf8(service) || !is_utf8(account)) return other("service and account names must be UTF-8 text");
  return std::nullopt;
}

#if defined(__APPLE__)

// The legacy keychain calls: generic-password items in the user's default keychain.

std::string status_text(OSStatus status) {
  std::string text = fmt::format("keychain error {}", static_cast<int>(status));
  if (CFStringRef message = SecCopyErrorMessageString(status, nullptr)) {
    char buffer[512];
    if (CFStringGetCString(message, buffer, sizeof buffer, kCFStringEncodingUTF8)) text = buffer;
    CFRelease(message);
  }
  return text;
}

// Opening finds the user's default keychain; items are looked up per step.
std::variant<Entry, Failure> open_entry(std::string_view service, std::string_view account) {
  if (auto bad = check_names(service, account)) return *bad;
  SecKeychainRef keychain = nullptr;
  const OSStatus status = SecKeychainCopyDomainDefault(kSecPreferencesDomainUser, &keychain);
  if (status != errSecSuccess) return other(status_text(status));
  CFRelease(keychain);
  return Entry{std::string(service), std::string(account)};
}

std::optional<Failure> set_password(const Entry& e, std::string_view password) {
  SecKeychainItemRef item = nullptr;
  OSStatus status = SecKeychainFindGenericPassword(
      nullptr, static_cast<UInt32>(e.service.size()), e.service.data(), static_cast<UInt32>(e.account.size()),
      e.account.data(), nullptr, nullptr, &item);
  if (status == errSecSuccess) {
    status = SecKeychainItemModifyAttributesAndData(item, nullptr, static_cast<UInt32>(password.size()),
                                                    password.data());
    CFRelease(item);
  } else if (status == errSecItemNotFound) {
    status = SecKeychainAddGenericPassword(
        nullptr, static_cast<UInt32>(e.service.size()), e.service.data(), static_cast<UInt32>(e.account.size()),
        e.account.data(), static_cast<UInt32>(password.size()), password.data(), nullptr);
  }
  if (status != errSecSuccess) return other(status_text(status));
  return std::nullopt;
}

std::variant<std::string, Failure> get_password(const Entry& e) {
  UInt32 length = 0;
  void* data = nullptr;
  const OSStatus status = SecKeychainFindGenericPassword(
      nullptr, static_cast<UInt32>(e.service.size()), e.service.data(), static_cast<UInt32>(e.account.size()),
      e.account.data(), &length, &data, nullptr);
  if (status == errSecItemNotFound) return Failure{Failure::Kind::NoEntry, status_text(status)};
  if (status != errSecSuccess) return other(status_text(status));
  std::string password(static_cast<const char*>(data), length);
  SecKeychainItemFreeContent(nullptr, data);
  if (!is_utf8(password)) return Failure{Failure::Kind::NotUtf8, "the stored password is not UTF-8 text"};
  return password;
}

std::optional<Failure> delete_credential(const Entry& e) {
  SecKeychainItemRef item = nullptr;
  OSStatus status = SecKeychainFindGenericPassword(
      nullptr, static_cast<UInt32>(e.service.size()), e.service.data(), static_cast<UInt32>(e.account.size()),
      e.account.data(), nullptr, nullptr, &item);
  if (status == errSecItemNotFound) return Failure{Failure::Kind::NoEntry, status_text(status)};
  if (status == errSecSuccess) {
    status = SecKeychainItemDelete(item);
    CFRelease(item);
  }
  if (status != errSecSuccess) return other(status_text(status));
  return std::nullopt;
}

}  // namespace

Keychain system_keychain(std::string_view /*application_id: the service names the items*/,
                         std::chrono::milliseconds /*timeout: keychain calls cannot be cancelled*/) {
  return Keychain{open_entry, set_password, get_password, delete_credential};
}

#else

// The Secret Service through libsecret: items of our schema in the default
// collection, found by the attributes service and account.

// "{application id}.Secret"; the schema borrows the name, so both live together.
struct Schema {
  explicit Schema(std::string_view application_id) : name(std::string(application_id) + ".Secret") {
    schema = SecretSchema{
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
  }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  const SecretSchema* get() const { return &schema; }

  std::string name;
  SecretSchema schema;
};

// The label a keyring manager shows for the item.
std::string item_label(const Entry& entry) { return fmt::format("Zarvo Launcher ({})", entry.account); }

// The attribute table of one entry; borrows the entry's strings.
class Attributes {
 public:
  explicit Attributes(const Entry& e) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(e.service.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(e.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

// A cancellable that cancels itself when the step is not done within `limit`.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()), limit_(limit) {
    watcher_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, limit_, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // The failure of a step that ended with `error`; frees the error.
  Failure failure(GError* error) {
    std::string text = error->message ? error->message : "unknown Secret Service error";
    bool expired;
    {
      std::lock_guard lock(mutex_);
      expired = expired_;
    }
    if (expired && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return Failure{Failure::Kind::Stalled,
                     fmt::format("the Secret Service did not answer within {} ms", limit_.count())};
    }
    g_error_free(error);
    return other(std::move(text));
  }

 private:
  GCancellable* cancellable_;
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;
};

// Opening reaches the Secret Service (connected once per process), so a
// machine without one is told apart from a failing item.
std::variant<Entry, Failure> open_entry(std::chrono::milliseconds timeout, std::string_view service,
                                        std::string_view account) {
  if (auto bad = check_names(service, account)) return *bad;
  Deadline deadline(timeout);
  GError* error = nullptr;
  SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
  if (error) {
    if (secret_service) g_object_unref(secret_service);
    return deadline.failure(error);
  }
  if (!secret_service) return other("no Secret Service");
  g_object_unref(secret_service);
  return Entry{std::string(service), std::string(account)};
}

std::optional<Failure> set_password(const Schema& schema, std::chrono::milliseconds timeout, const Entry& e,
                                    std::string_view password) {
  Attributes attributes(e);
  Deadline deadline(timeout);
  SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                             item_label(e).c_str(), value,
                                                             deadline.cancellable(), &error);
  secret_value_unref(value);
  if (error) return deadline.failure(error);
  if (!stored) return other("the Secret Service did not store the item");
  return std::nullopt;
}

std::variant<std::string, Failure> get_password(const Schema& schema, std::chrono::milliseconds timeout,
                                                const Entry& e) {
  Attributes attributes(e);
  Deadline deadline(timeout);
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookupv_binary_sync(schema.get(), attributes.get(), deadline.cancellable(), &error);
  if (error) {
    if (value) secret_value_unref(value);
    return deadline.failure(error);
  }
  if (!value) return Failure{Failure::Kind::NoEntry, "no such item in the Secret Service"};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string password(data ? data : "", data ? length : 0);
  secret_value_unref(value);
  if (!is_utf8(password)) return Failure{Failure::Kind::NotUtf8, "the stored password is not UTF-8 text"};
  return password;
}

std::optional<Failure> delete_credential(const Schema& schema, std::chrono::milliseconds timeout, const Entry& e) {
  Attributes attributes(e);
  Deadline deadline(timeout);
  GError* error = nullptr;
  const gboolean removed =
      secret_password_clearv_sync(schema.get(), attributes.get(), deadline.cancellable(), &error);
  if (error) return deadline.failure(error);
  if (!removed) return Failure{Failure::Kind::NoEntry, "no such item in the Secret Service"};
  return std::nullopt;
}

}  // namespace

Keychain system_keychain(std::string_view application_id, std::chrono::milliseconds timeout) {
  const auto schema = std::make_shared<const Schema>(application_id);
  return Keychain{
      [timeout](std::string_view service, std::string_view account) { return open_entry(timeout, service, account); },
      [schema, timeout](const Entry& e, std::string_view password) {
        return set_password(*schema, timeout, e, password);
      },
      [schema, timeout](const Entry& e) { return get_password(*schema, timeout, e); },
      [schema, timeout](const Entry& e) { return delete_credential(*schema, timeout, e); },
  };
}

#endif

}  // namespace zl::keychain
