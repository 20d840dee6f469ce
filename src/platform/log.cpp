#include "platform/log.hpp"

#include <mutex>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "text.hpp"

namespace zl::log {

namespace {

// Upper-case level names as the records show them.
class LevelName final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::critical:
      case spdlog::level::err: name = "ERROR"; break;
      case spdlog::level::warn: name = "WARN"; break;
      case spdlog::level::info: name = "INFO"; break;
      case spdlog::level::debug: name = "DEBUG"; break;
      default: name = "TRACE"; break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

// The message with control characters escaped: records carry outside text
// (manifest names, service answers, the game's output), and one record must
// stay one line whatever that text holds.
class EscapedMessage final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string escaped = log_escaped(std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(escaped.data(), escaped.data() + escaped.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<EscapedMessage>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local);
  f->add_flag<LevelName>('L').add_flag<EscapedMessage>('V').set_pattern(kPattern);
  return f;
}

// Every logger writes to one distributing sink; `configure` swaps the outputs
// behind it, which is safe while other threads log.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

spdlog::sink_ptr stdout_output() {
  auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  out->set_formatter(make_formatter());
  return out;
}

Registry& registry() {
  static auto* r = [] {
    auto* reg = new Registry;  // outlives every static that may still log at exit
    reg->outputs->set_sinks({stdout_output()});
    return reg;
  }();
  return *r;
}

void apply_level(spdlog::logger& logger) {
  logger.set_level(is_transport_target(logger.name()) ? spdlog::level::warn : spdlog::level::info);
  // Every record reaches the file as it is written: a launcher that is killed
  // or crashes loses none, and the file a player sends is never behind. One
  // write per record; the game's output does not pass through here.
  logger.flush_on(spdlog::level::trace);
}

}  // namespace

bool is_transport_target(const std::string& target) {
  return target.rfind("http", 0) == 0 || target.rfind("tls", 0) == 0 ||
         target.find("::platform::http") != std::string::npos;
}

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  for (auto& l : reg.loggers) {
    if (l->name() == target) return l;
  }
  auto logger = std::make_shared<spdlog::logger>(target, reg.outputs);
  apply_level(*logger);
  reg.loggers.push_back(logger);
  return logger;
}

Status configure(const std::filesystem::path& logs_dir) {
  spdlog::sink_ptr file;
  try {
    file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (logs_dir / kLogFileName).string(), kLogFileMaxBytes, kLogFilesKept - 1);
  } catch (const spdlog::spdlog_ex& e) {
    return LauncherError::io(e.what());
  }
  file->set_formatter(make_formatter());
  registry().outputs->set_sinks({stdout_output(), file});
  return {};
}

void flush() {
  registry().outputs->flush();
}

}  // namespace zl::log
