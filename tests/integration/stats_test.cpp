// "stats.json" on disk: its exact text, the reading rules (a file that is
// not valid as a whole counts as zeros), and the session count the exit
// watcher makes.
#include "core/launch/stats.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;
using testing::read_file;
using testing::write_file;

// Largest value a counter can hold, 18446744073709551615. The reading test accepts this number and
// rejects the one above it, and the saturation test expects counters to stop here instead of
// wrapping.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Each test gets its own home folder. root is initialised from home, so home has to stay declared
// before it.
class StatsTest : public ::testing::Test {
 protected:
  fs::path file() const { return root / "stats.json"; }

  testing::TempHome home;
  fs::path root = home.data_root();
  // A whole number of seconds since 1970, so the expected lastPlayed can be written out as a
  // literal.
  system_clock::time_point now{seconds(1765780000)};
};

TEST_F(StatsTest, ASessionIsWrittenWholeInTheFilesExactForm) {
  // The data root is created with its parents.
  record_play_session(root, seconds(90), now);
  EXPECT_EQ(read_file(file()), "{\n  \"playTimeSecs\": 90,\n  \"sessions\": 1,\n  \"lastPlayed\": 1765780000\n}");
  EXPECT_TRUE(testing::part_files(root).empty());

  // Fractions of a second are dropped: 30.9 s counts as 30, which gives 90 + 30 = 120. lastPlayed
  // is replaced by the later time, 1765780000 + 100.
  record_play_session(root, std::chrono::milliseconds(30'900), now + seconds(100));
  EXPECT_EQ(load_stats(root), (Stats{120, 2, 1765780100}));

  // An absent lastPlayed is written as null; the key is not left out.
  ASSERT_TRUE(save_stats(root, Stats{}).ok());
  EXPECT_EQ(read_file(file()), "{\n  \"playTimeSecs\": 0,\n  \"sessions\": 0,\n  \"lastPlayed\": null\n}");
}

TEST_F(StatsTest, ASessionUnderOneWholeSecondChangesNothing) {
  // This compact text differs from the layout the writer produces, so even a rewrite with the same
  // numbers would show up in the comparison below.
  write_file(file(), R"({"playTimeSecs":5,"sessions":1,"lastPlayed":17})");
  record_play_session(root, std::chrono::milliseconds(800), now);
  record_play_session(root, std::chrono::milliseconds(0), now);
  EXPECT_EQ(read_file(file()), R"({"playTimeSecs":5,"sessions":1,"lastPlayed":17})");
  // And without a file none is made.
  fs::remove(file());
  record_play_session(root, std::chrono::milliseconds(999), now);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(StatsTest, ReadingTakesOnlyAFileValidAsAWhole) {
  struct Case {
    const char* text;
    Stats expected;
  };
  // Missing keys read as zero, a null lastPlayed as no value, and unknown keys are skipped. One
  // wrong type, negative, fractional or overflowing number, repeated key or trailing text discards
  // the good fields beside it as well.
  const Case cases[] = {
      {R"({"playTimeSecs":3600,"sessions":4,"lastPlayed":1765780000})", {3600, 4, 1765780000}},
      {R"({"lastPlayed":null,"sessions":4})", {0, 4, std::nullopt}},
      {R"({})", {}},
      {R"( {"sessions":2,"theme":"dark","nested":{"a":[1,2]}} )", {0, 2, std::nullopt}},
      {"{\"playTimeSecs\":18446744073709551615}", {kMax, 0, std::nullopt}},
      // Partly valid files count for nothing.
      {R"({"playTimeSecs":3600,"sessions":"4"})", {}},
      {R"({"playTimeSecs":-1})", {}},
      {R"({"playTimeSecs":1.5})", {}},
      {R"({"playTimeSecs":18446744073709551616})", {}},
      {R"({"sessions":1,"sessions":2})", {}},
      {R"({"sessions":1} {})", {}},
      {R"({"sessions":1)", {}},
      {R"([1,2,3])", {}},
      {"null", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    write_file(file(), c.text);
    EXPECT_EQ(load_stats(root), c.expected) << c.text;
  }
  fs::remove(file());
  EXPECT_EQ(load_stats(root), Stats{});
  fs::create_directories(file());  // unreadable as a file
  EXPECT_EQ(load_stats(root), Stats{});
  // The folder is empty, so a plain remove is enough to free the path for the FIFO.
  fs::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);  // nobody writes: reading must not wait
  EXPECT_EQ(load_stats(root), Stats{});
}

TEST_F(StatsTest, AnInvalidFileStartsAgainFromZerosAndIsRewrittenWhole) {
  // The file can be read but one field has the wrong type, so its 3600 seconds are lost too: the
  // result is 90, not 3690. A file that cannot be read at all is treated differently and stays in
  // place, as a later test shows.
  write_file(file(), R"({"playTimeSecs":3600,"sessions":"4"})");
  record_play_session(root, seconds(90), now);
  EXPECT_EQ(read_file(file()), "{\n  \"playTimeSecs\": 90,\n  \"sessions\": 1,\n  \"lastPlayed\": 1765780000\n}");
}

TEST_F(StatsTest, CountersSaturateAndAClockBefore1970GivesNoLastPlayed) {
  EXPECT_EQ(with_session(Stats{kMax, kMax, 5}, seconds(60), now), (Stats{kMax, kMax, 1765780000}));
  // kMax - 10 + 60 would wrap round to 49; the sum stops at kMax instead, while the session count
  // still goes from 3 to 4.
  EXPECT_EQ(with_session(Stats{kMax - 10, 3, 5}, seconds(60), now), (Stats{kMax, 4, 1765780000}));
  // The end time lies 30 seconds before 1970. The play time still counts, 1 + 2 = 3, but the
  // earlier lastPlayed of 5 is dropped, not kept.
  EXPECT_EQ(with_session(Stats{1, 1, 5}, seconds(2), system_clock::time_point(seconds(-30))),
            (Stats{3, 2, std::nullopt}));
}

// A "stats.json" that is there but cannot be read holds the player's play
// time: the session's end leaves it as it is, with a warning.
TEST_F(StatsTest, AFileThatCannotBeReadIsNeverReplaced) {
  // Each plant function puts one kind of obstacle at the path it is given. The lambdas capture
  // nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*plant)(const fs::path& file);
  };
  const Case cases[] = {
      {"too large", [](const fs::path& f) { write_file(f, std::string(4 * 1024 * 1024 + 1, ' ')); }},
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a link to a folder", [](const fs::path& f) { fs::create_directory_symlink(f.parent_path(), f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case planted. remove_all deletes a link itself and does not follow
    // it, which matters after a case whose link points back at root.
    fs::remove_all(root);
    fs::create_directories(root);
    c.plant(file());
    // symlink_status looks at the link and not at its target, so replacing the link by a file or
    // folder would be noticed.
    const auto before = fs::symlink_status(file()).type();
    // Zero stands for "not a regular file". Only the oversized case, 4194305 bytes, gets the size
    // comparison below.
    const auto size = fs::is_regular_file(fs::symlink_status(file())) ? fs::file_size(file()) : 0;
    testing::LogCapture log("zarvo_launcher_lib::core::stats");
    record_play_session(root, seconds(90), now);
    EXPECT_EQ(fs::symlink_status(file()).type(), before);
    if (size != 0) {
      EXPECT_EQ(fs::file_size(file()), size);
    }
    EXPECT_TRUE(testing::part_files(root).empty());
    const std::string text = log.text();
    // rfind with position 0 can match only at the very start, so this checks that the log begins
    // with the sentence.
    EXPECT_EQ(text.rfind("play statistics cannot be read, so this session is not counted and the file stays: ", 0),
              0u)
        << text;
    EXPECT_NE(text.find(file().string()), std::string::npos) << text;
  }
}

TEST_F(StatsTest, AFailedSaveIsOnlyAWarningAndTheFileStaysAsItWas) {
  testing::LogCapture log("zarvo_launcher_lib::core::stats");
  // A data root that cannot be created.
  fs::remove_all(root);
  // With a regular file at the root path no folder can be made there, whatever permissions the
  // test runs with.
  write_file(root, "a file, not a folder");
  record_play_session(root, seconds(90), now);
  EXPECT_EQ(read_file(root), "a file, not a folder");
  EXPECT_FALSE(log.text().empty());
}

}  // namespace
}  // namespace zl
