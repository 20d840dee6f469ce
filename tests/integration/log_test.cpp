#include "platform/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "support/temp_dir.hpp"

namespace zl {
namespace {

TEST(LogTest, RecordFormatAndRotation) {
  testing::TempDir dir;
  ASSERT_TRUE(log::configure(dir.path()).ok());
  auto logger = log::get("zarvo_launcher_lib::core::download");
  logger->info("hello {}", 42);
  logger->warn("careful");
  logger->debug("not shown");
  log::flush();

  const auto text = testing::read_file(dir / "launcher.log");
  const std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[INFO\]\[zarvo_launcher_lib::core::download\] hello 42\n)"
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[WARN\]\[zarvo_launcher_lib::core::download\] careful\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;

  // HTTP layer records pass only at warn and above.
  auto http = log::get("zarvo_launcher_lib::platform::http");
  http->info("quiet");
  log::flush();
  EXPECT_EQ(testing::read_file(dir / "launcher.log"), text);

  // Past the size limit the file rotates; at most three files remain.
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 200; ++i) logger->info("{}", chunk);  // about 12.8 MB
  log::flush();
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_LE(std::filesystem::file_size(e.path()), log::kLogFileMaxBytes) << e.path();
  }
  EXPECT_EQ(files, log::kLogFilesKept);

  // Leave later tests in this process writing to standard output only.
  ASSERT_TRUE(log::configure(dir.path()).ok());
}

// A record is in the file while the log stays open, without a flush or an
// exit: a killed launcher leaves a complete log.
TEST(LogTest, RecordsReachTheFileWhileTheLogIsOpen) {
  testing::TempDir dir;
  ASSERT_TRUE(log::configure(dir.path()).ok());
  const auto file = dir / "launcher.log";
  for (const char* record : {"first record", "second record"}) {
    log::get("zarvo_launcher_lib::core::launch")->info("{}", record);
    // Read as the file is, never flushed from here; looked at again for 30 s at most.
    std::string text = testing::read_file(file);
    for (int i = 0; i < 300 && text.find(record) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      text = testing::read_file(file);
    }
    EXPECT_NE(text.find(record), std::string::npos) << text;
  }
  ASSERT_TRUE(log::configure(dir.path()).ok());
}

// Text from outside (a manifest name, a service's answer, the game's output)
// goes into a record escaped: one record is one line, whatever it holds.
TEST(LogTest, OutsideTextCannotForgeRecords) {
  testing::TempDir dir;
  ASSERT_TRUE(log::configure(dir.path()).ok());
  const std::string name = "pack\n[2026-12-15][06:45:39][ERROR][zarvo_launcher_lib] forged\r\x1b[2K";
  log::get("zarvo_launcher_lib::commands::game")->info("syncing {} v{}", name, "1.0\n2");
  log::flush();
  const std::string text = testing::read_file(dir / "launcher.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_TRUE(text.ends_with(
      "[INFO][zarvo_launcher_lib::commands::game] syncing pack\\n[2026-12-15][06:45:39][ERROR][zarvo_launcher_lib] "
      "forged\\r\\u001b[2K v1.0\\n2\n"))
      << text;
  ASSERT_TRUE(log::configure(dir.path()).ok());
}

}  // namespace
}  // namespace zl
