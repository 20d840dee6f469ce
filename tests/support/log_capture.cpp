/*
 * Collects a logger's messages by adding a sink of its own to the logger's list for as long as the
 * capture lives. Readers get copies of the records, so they can walk them while logging continues.
 * The check at the end compares such a copy with a count taken earlier by the test.
 */
#include "support/log_capture.hpp"

#include <algorithm>

#include <spdlog/sinks/base_sink.h>

#include "platform/log.hpp"

namespace zl::testing {

struct LogCapture::Sink final : spdlog::sinks::base_sink<std::mutex> {
  std::vector<LogRecord> copy() {
    // base_sink holds this same mutex while it calls sink_it_, so a copy never sees a half-added
    // record.
    std::lock_guard lock(mutex_);
    return records;
  }

 protected:
  std::vector<LogRecord> records;
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is a view that is valid during this call, so its text is copied.
    records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture(const std::string& target) : logger_(log::get(target)), sink_(std::make_shared<Sink>()) {
  logger_->sinks().push_back(sink_);
}

LogCapture::~LogCapture() {
  auto& sinks = logger_->sinks();
  // Removes by pointer identity, leaving the logger's other sinks in place.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
}

std::vector<LogRecord> LogCapture::records() const {
  return sink_->copy();
}

std::string LogCapture::text() const {
  std::string out;
  for (const auto& r : records()) out += r.message + "\n";
  return out;
}

::testing::AssertionResult logged_since(const LogCapture& log, std::size_t before, std::string_view warning) {
  const auto records = log.records();
  // With `before` 3 and a warning, 4 records are wanted; finding 5 reports "2 new records, not 1"
  // and lists both.
  const std::size_t want = before + (warning.empty() ? 0 : 1);
  if (records.size() != want) {
    auto failure = ::testing::AssertionFailure() << (records.size() - before) << " new records, not " << (want - before) << ":";
    for (std::size_t i = before; i < records.size(); ++i) failure << "\n  " << records[i].message;
    return failure;
  }
  if (warning.empty()) return ::testing::AssertionSuccess();
  const LogRecord& last = records.back();
  if (last.level != spdlog::level::warn) {
    return ::testing::AssertionFailure() << "\"" << last.message << "\" logged at level " << static_cast<int>(last.level)
                                         << ", not as a warning";
  }
  if (last.message != warning) {
    return ::testing::AssertionFailure() << "logged \"" << last.message << "\", not \"" << warning << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zl::testing
