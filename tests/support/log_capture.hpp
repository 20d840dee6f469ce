// Test helper: collects what one log target writes while the object lives.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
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

// What was logged after the first `before` records: just `warning`, at warn
// level, or nothing at all when `warning` is empty.
::testing::AssertionResult logged_since(const LogCapture& log, std::size_t before, std::string_view warning);

}  // namespace zl::testing
