/*
 * Copies the process's environment into owned strings, looks names up in that copy, and lays the
 * entries out as the null-terminated array that spawn calls take. Leaving a name out builds a new
 * object and does not touch the old one.
 */
#include "platform/process_environment.hpp"

extern char** environ;

namespace zl::platform {

ProcessEnvironment ProcessEnvironment::of_this_process() {
  std::vector<std::string> entries;
  // `environ` itself can be null, for example after clearenv.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return ProcessEnvironment(std::move(entries));
}

namespace {

bool sets(const std::string& entry, std::string_view name) {
  // The '=' must follow the name directly, so "PATH" does not match "PATHS=x".
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

}  // namespace

const char* ProcessEnvironment::get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    // With duplicate entries the first one wins here, while `without` drops them all.
    if (sets(entry, name)) return entry.c_str() + name.size() + 1;
  }
  return nullptr;
}

ProcessEnvironment ProcessEnvironment::without(std::string_view name) const {
  std::vector<std::string> kept;
  for (const std::string& entry : entries_) {
    if (!sets(entry, name)) kept.push_back(entry);
  }
  return ProcessEnvironment(std::move(kept));
}

std::vector<char*> ProcessEnvironment::pointers() const {
  std::vector<char*> out;
  out.reserve(entries_.size() + 1);
  for (const std::string& entry : entries_) out.push_back(const_cast<char*>(entry.c_str()));
  out.push_back(nullptr);
  return out;
}

SharedEnvironment this_process_environment() {
  return std::make_shared<const ProcessEnvironment>(ProcessEnvironment::of_this_process());
}

}  // namespace zl::platform
