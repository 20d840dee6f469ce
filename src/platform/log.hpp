// Logging: one record per line, to standard output and to a rotating file
// "launcher" in the logs folder. Every module logs under its own target.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "error.hpp"

namespace zl::log {

inline constexpr size_t kLogFileMaxBytes = 4'194'304;
inline constexpr size_t kLogFilesKept = 3;  // the live file and two rotated ones
inline constexpr const char* kLogFileName = "launcher.log";
inline constexpr const char* kRootTarget = "zarvo_launcher_lib";

// The logger of one target, e.g. "zarvo_launcher_lib::core::download". Cheap
// to call repeatedly; loggers made before `configure` log to standard output
// and move to the configured outputs when it runs.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Sets the two outputs (standard output and the rotating file in `logs_dir`),
// the level (info and above; HTTP and TLS layers warn and above).
Status configure(const std::filesystem::path& logs_dir);

// Flushes every output (called at exit).
void flush();

// The record format: "[2026-12-15][06:45:39][INFO][target] message" (%V: the
// message with its control characters escaped, so a record stays one line).
inline constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%L][%n] %V";

// Targets whose records pass only at warn and above.
bool is_transport_target(const std::string& target);

}  // namespace zl::log
