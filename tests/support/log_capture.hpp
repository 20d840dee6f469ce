// Test helper: collects what one log target writes while the object lives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace zl::testing {

struct LogRecord {
  spdlog::level::level_enum level;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(const std::string& target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  // Every message, one per line.
  std::string text() const;

 private:
  struct Sink;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
};

}  // namespace zl::testing
