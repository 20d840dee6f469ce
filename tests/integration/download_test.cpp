/*
 * Runs real transfers against a local test server and judges them by what is left behind: the
 * result, the file on disk, the requests the server counted, the pauses asked for and the lines
 * logged. The fixture hands the download code a pause function that only records its delays, so
 * the retry schedule of three attempts, 400 ms and then 800 ms apart, is checked without waiting.
 * These records build up during a test, so loops clear the ones they count before each case.
 * Temporary .part files must be gone after success and failure alike.
 */
#include "core/download.hpp"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "platform/digests.hpp"
#include "platform/log.hpp"
#include "platform/tasks.hpp"
#include "standin/files.hpp"
#include "standin/server.hpp"
#include "support/temp_dir.hpp"

namespace zl {
namespace {

namespace fs = std::filesystem;
using download::ExpectedDigest;
using Kind = LauncherError::Kind;
using std::chrono::milliseconds;

// Member order matters: the digests are computed from body_, so it comes first, and the sink
// writes into log_, so the stream is declared before it and destroyed after it.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::ClientOptions options;
    // The default stall guard: a short one would make a slow but healthy
    // transfer on a loaded machine fail, retry and send an extra request.
    options.allow_loopback_http = true;
    client_.emplace(*http::Client::create(options));
    server_.serve("/file.bin", body_);
    logger_ = log::get(download::kLogTarget);
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    // Puts the level name and a bar before each message, the form that warn_lines() takes apart.
    sink_->set_pattern("%l|%v");
    logger_->sinks().push_back(sink_);
  }
  // The logger comes from log::get and may live longer than the fixture, while the sink writes to
  // this fixture's log_. Left attached, it would write to a destroyed stream in a later test.
  void TearDown() override { std::erase(logger_->sinks(), sink_); }

  std::vector<std::string> warn_lines() const {
    std::vector<std::string> out;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) {
      // "warning|" is 8 characters long, so substr(8) leaves just the message. Lines of other
      // levels are skipped.
      if (line.rfind("warning|", 0) == 0) out.push_back(line.substr(8));
    }
    return out;
  }

  // Temporary files left anywhere under the test folder.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> out;
    // Searches subfolders as well, because some targets lie in nested folders.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.path().extension() == ".part") out.push_back(e.path());
    }
    return out;
  }

  // The usual call with the fixture's client and recording pause. Tests that need another client
  // or a size limit call download_file directly.
  Result<uint64_t> download(const std::string& path, const fs::path& target, ExpectedDigest digest,
                            download::ProgressCounter* progress = nullptr) {
    return download::download_file(*client_, server_.url(path), target, digest, progress, pause_);
  }

  // 200'004 bytes, more than the 150'000 that the cut-body fault lets through, so that fault
  // really cuts something off.
  const std::string body_ = std::string(200'000, 'q') + "tail";
  const std::string sha1_ = hash::sha1_hex(body_);
  const std::string sha256_ = hash::sha256_hex(body_);
  standin::Server server_;
  std::optional<http::Client> client_;
  testing::TempDir dir_;
  std::vector<milliseconds> pauses_;
  // Stands where a sleep would be: it notes the requested delay and returns at once.
  download::Pause pause_ = [this](milliseconds d) { pauses_.push_back(d); };
  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Each accepted digest costs one request. A mismatch uses up all three attempts and leaves no
// target behind.
TEST_F(DownloadTest, DigestCases) {
  std::string upper_sha1 = sha1_;
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (auto& c : upper_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string wrong_sha1(40, '0');
  const std::string wrong_sha256(64, 'f');
  struct Case {
    // Also names the target file, so each case writes to a path of its own.
    const char* name;
    ExpectedDigest::Kind kind;
    std::string expected;
    bool ok;
    std::string got;  // the digest a mismatch reports
  } cases[] = {
      {"none", ExpectedDigest::Kind::None, "", true, ""},
      {"sha1", ExpectedDigest::Kind::Sha1, sha1_, true, ""},
      {"sha256", ExpectedDigest::Kind::Sha256, sha256_, true, ""},
      {"upper-case sha1", ExpectedDigest::Kind::Sha1, upper_sha1, true, ""},
      {"sha256 with blanks and a newline", ExpectedDigest::Kind::Sha256, "  " + sha256_ + "\n", true, ""},
      {"wrong sha1", ExpectedDigest::Kind::Sha1, wrong_sha1, false, sha1_},
      {"wrong sha256", ExpectedDigest::Kind::Sha256, wrong_sha256, false, sha256_},
      {"sha1 given for a sha256", ExpectedDigest::Kind::Sha256, sha1_, false, sha256_},
  };
  for (const auto& c : cases) {
    server_.clear_log();
    pauses_.clear();
    const fs::path target = dir_ / "nested/dirs" / (std::string(c.name) + ".jar");
    // The folders nested/dirs do not exist before the first case, so the download has to create
    // them.
    auto res = download("/file.bin", target, {c.kind, c.expected});
    if (c.ok) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().display();
      EXPECT_EQ(*res, body_.size()) << c.name;
      EXPECT_EQ(testing::read_file(target), body_) << c.name;
      EXPECT_EQ(server_.request_count(), 1u) << c.name;
    } else {
      ASSERT_FALSE(res.ok()) << c.name;
      ASSERT_EQ(res.error().kind(), Kind::Verification) << c.name;
      // The error names only the file, not its whole path.
      EXPECT_EQ(res.error().what(), target.filename().string());
      EXPECT_EQ(res.error().expected(), c.expected);  // as given, untrimmed
      EXPECT_EQ(res.error().got(), c.got);
      EXPECT_FALSE(fs::exists(target)) << c.name;
      EXPECT_EQ(server_.request_count(), 3u) << c.name;  // a mismatch is retried like any failure
      // Three attempts have two gaps between them. Nothing is waited for after the last failure.
      EXPECT_EQ(pauses_, (std::vector<milliseconds>{milliseconds(400), milliseconds(800)}));
    }
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
  // Downloads send no Accept-Encoding: the hashed bytes are the file's bytes.
  for (const auto& r : server_.requests()) EXPECT_EQ(r.headers.count("Accept-Encoding"), 0u);
}

// Each fault is run twice: once for two requests, so that the third attempt succeeds, and once
// without end. The old target may be replaced only by a complete, verified file.
TEST_F(DownloadTest, RetriesThenSucceedsOrFailsLeavingTheOldFile) {
  const std::string url = server_.url("/file.bin");
  struct Case {
    const char* name;
    standin::Fault fault;
    Kind kind;           // when every attempt fails
    std::string error;   // its display text, or a piece of it
  } cases[] = {
      {"server error", {.kind = standin::Fault::Kind::Status, .status = 500, .times = {}}, Kind::Message,
       "Download failed with HTTP 500 \u2014 " + url},
      {"not found", {.kind = standin::Fault::Kind::Status, .status = 404, .times = {}}, Kind::Message,
       "Download failed with HTTP 404 \u2014 " + url},
      {"cut body", {.kind = standin::Fault::Kind::CutBody, .keep_bytes = 150'000, .times = {}}, Kind::Network,
       "Network error: transfer closed with"},
      {"dropped", {.kind = standin::Fault::Kind::Drop, .times = {}}, Kind::Network, "Network error: "},
  };
  const fs::path target = dir_ / "client.jar";
  // Taken by value because the loop sets the fault's number of times for each run.
  for (auto c : cases) {
    for (const bool recovers : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (recovers ? ", recovers" : ", keeps failing"));
      testing::write_file(target, "old content");
      server_.clear_log();
      pauses_.clear();
      // Empties the captured log, so the two warnings counted below belong to this run alone.
      log_.str("");
      // With 2 the server fails the first two requests and serves the third. An empty optional
      // makes it fail each request.
      c.fault.times = recovers ? std::optional<int>(2) : std::nullopt;
      server_.fault("/file.bin", c.fault);
      // Starting at 1000 shows that a failed attempt takes back only its own bytes. With the cut
      // body, what each failed attempt added is removed again: recovery ends at 1000 + 200'004 =
      // 201'004, and failure ends at 1000 exactly.
      download::ProgressCounter progress{1000};  // shared with other downloads already counted

      auto res = download("/file.bin", target, ExpectedDigest::sha1(sha1_), &progress);

      EXPECT_EQ(server_.request_count(), 3u);
      EXPECT_EQ(pauses_, (std::vector<milliseconds>{milliseconds(400), milliseconds(800)}));
      const auto warns = warn_lines();
      // Only attempts that will be followed by another are logged. The third failure is returned
      // to the caller as the error.
      ASSERT_EQ(warns.size(), 2u);
      EXPECT_EQ(warns[0].rfind(url + " failed (attempt 1/3): ", 0), 0u) << warns[0];
      EXPECT_EQ(warns[1].rfind(url + " failed (attempt 2/3): ", 0), 0u) << warns[1];
      if (recovers) {
        ASSERT_TRUE(res.ok()) << res.error().display();
        EXPECT_EQ(testing::read_file(target), body_);
        EXPECT_EQ(progress.load(), 1000 + body_.size());
      } else {
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error().kind(), c.kind);
        // A find result of 0 means that the text starts with the expected piece. The network cases
        // give only the beginning, since the rest comes from the transfer library.
        EXPECT_EQ(res.error().display().find(c.error), 0u) << res.error().display();
        EXPECT_NE(warns[0].find(res.error().display().substr(0, 20)), std::string::npos);
        EXPECT_EQ(testing::read_file(target), "old content");
        EXPECT_EQ(progress.load(), 1000u);  // the failed attempts' bytes were taken back
      }
      EXPECT_TRUE(leftovers().empty());
      server_.clear_fault("/file.bin");
    }
  }
}

// The server stalls for 60 seconds but only on the first request. A client with a one-second guard
// gives up early, and its second attempt gets the file.
TEST_F(DownloadTest, AStalledTransferFailsWithinTheGuardAndIsRetried) {
  server_.fault("/file.bin", {.kind = standin::Fault::Kind::Stall, .stall = std::chrono::seconds(60), .times = 1});
  http::ClientOptions options;
  options.allow_loopback_http = true;
  options.stall_time = std::chrono::seconds(1);
  // A client of its own, because the fixture's keeps the default guard and would wait longer.
  const http::Client guarded = *http::Client::create(options);
  auto res = download::download_file(guarded, server_.url("/file.bin"), dir_ / "slow.bin",
                                     ExpectedDigest::sha256(sha256_), nullptr, pause_);
  ASSERT_TRUE(res.ok()) << res.error().display();
  const auto warns = warn_lines();
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_NE(warns[0].find("(attempt 1/3): Network error: Operation too slow"), std::string::npos) << warns[0];
  EXPECT_EQ(testing::read_file(dir_ / "slow.bin"), body_);
}

// The fixture's client allows plain HTTP to loopback, and this must not open the door to other
// schemes, not even ftp to a loopback address.
TEST_F(DownloadTest, OnlyHttpsUrlsAreFetched) {
  for (const std::string url : {"file:///etc/hostname", "ftp://127.0.0.1/file.bin"}) {
    auto res = download::download_file(*client_, url, dir_ / "x", ExpectedDigest::none(), nullptr, pause_);
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error().display(), "Network error: " + url + ": only https URLs are allowed");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }
  // The refusal comes before any connection is made, so the server sees nothing.
  EXPECT_EQ(server_.request_count(), 0u);
}

// A file already in place is judged by its size alone. With no size given, any file that is not
// empty is kept. The result says whether a download took place.
TEST_F(DownloadTest, EnsureFileKeepsAFileOfTheRightSize) {
  const fs::path target = dir_ / "lib.jar";
  struct Case {
    const char* name;
    std::optional<std::string> existing;  // none: no file; "<dir>": a folder
    std::optional<uint64_t> size;
    bool downloads;
  } cases[] = {
      {"missing", std::nullopt, body_.size(), true},
      {"right size, wrong content: kept unhashed", std::string(body_.size(), 'x'), body_.size(), false},
      {"wrong size", std::string("short"), body_.size(), true},
      {"no size, some content", std::string("anything"), std::nullopt, false},
      {"no size, empty file", std::string(), std::nullopt, true},
      {"size zero, empty file", std::string(), 0, false},
      {"an empty folder in the way", std::string("<dir>"), body_.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must start from nothing, since the previous one leaves a file at the same path.
    fs::remove_all(target);
    // Comparing an empty optional with a text gives false, so the "missing" case falls through
    // both branches and creates nothing.
    if (c.existing == "<dir>") fs::create_directory(target);
    else if (c.existing) testing::write_file(target, *c.existing);
    server_.clear_log();
    auto res = download::ensure_file(*client_, server_.url("/file.bin"), target, ExpectedDigest::sha1(sha1_), c.size,
                                     nullptr, pause_);
    ASSERT_TRUE(res.ok()) << res.error().display();
    EXPECT_EQ(*res, c.downloads);
    EXPECT_EQ(server_.request_count(), c.downloads ? 1u : 0u);
    // *c.existing is read only for cases that keep the file, and those all have a value. The one
    // case without a value downloads.
    EXPECT_EQ(testing::read_file(target), c.downloads ? body_ : *c.existing);
  }
}

// A body is stopped once it passes the size its file is declared to have,
// also when it never ends; nothing of it stays on disk.
TEST_F(DownloadTest, ABodyPastItsDeclaredSizeStopsThere) {
  // The provider never reports that it is done, so this body ends only when the client closes the
  // connection: the write then fails, and returning false stops the provider.
  server_.route("GET", "/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      const std::string block(64 * 1024, 'e');
      return sink.write(block.data(), block.size());
    });
  });
  // The second body does end, but at 1'000'000 bytes it is far past the 10 declared, so both kinds
  // must give the same error.
  server_.serve("/long.bin", std::string(1'000'000, 'l'));
  for (const char* path : {"/endless", "/long.bin"}) {
    SCOPED_TRACE(path);
    pauses_.clear();
    const fs::path target = dir_ / "small.txt";
    auto res = download::download_file(*client_, server_.url(path), target, ExpectedDigest::none(), nullptr, pause_,
                                       10);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().display(),
              "Network error: the response from " + server_.url(path) + " is larger than the 10 bytes declared");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(pauses_.size(), 2u);  // each attempt stopped the same way
  }
  // Exactly the declared size passes, through ensure_file too.
  auto exact = download::download_file(*client_, server_.url("/file.bin"), dir_ / "exact.bin",
                                       ExpectedDigest::sha1(sha1_), nullptr, pause_, body_.size());
  ASSERT_TRUE(exact.ok()) << exact.error().display();
  // Declares 200'003 bytes for a body of 200'004. No digest is given, so only the size limit can
  // refuse it, which shows that one byte too many is enough.
  auto short_declared = download::ensure_file(*client_, server_.url("/file.bin"), dir_ / "lib.jar",
                                              ExpectedDigest::none(), body_.size() - 1, nullptr, pause_);
  ASSERT_FALSE(short_declared.ok());
  EXPECT_FALSE(fs::exists(dir_ / "lib.jar"));
}

// A file name as long as the file system allows downloads like any other.
TEST_F(DownloadTest, ANameAtTheLimitDownloads) {
  // The name is 224 characters long. Where a name may have 255 bytes, a temporary name that added
  // more than 31 to it could not be created.
  const fs::path target = dir_ / (std::string(220, 'm') + ".jar");
  auto res = download(std::string("/file.bin"), target, ExpectedDigest::sha1(sha1_));
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(testing::read_file(target), body_);
  EXPECT_TRUE(leftovers().empty());
}

// The workers share one client, one server and one progress counter, so this checks connection
// reuse, correct contents and exact counting under load at once.
TEST_F(DownloadTest, ManyParallelDownloadsReuseConnections) {
  const auto files = standin::generate_files("/objects", 300, 1, 8192, 11);
  standin::serve_files(server_, files);
  // Also sets the bound on connections checked at the end: at most 2 * 8 = 16 for the whole set of
  // files.
  constexpr size_t kParallel = 8;
  download::ProgressCounter progress{0};
  const Status all = tasks::for_each(files.size(), kParallel, [&](size_t i) -> Status {
    // substr(1) drops the leading slash of the path, because std::filesystem discards the left
    // side when it joins an absolute path to it.
    ZL_CHECK(download("/objects/" + fs::path(files[i].path).filename().string(), dir_ / files[i].path.substr(1),
                      ExpectedDigest::sha1(files[i].sha1), &progress));
    return ok_status();
  });
  ASSERT_TRUE(all.ok()) << all.error().display();
  uint64_t total = 0;
  for (const auto& f : files) {
    total += f.body->size();
    ASSERT_EQ(testing::read_file(dir_ / f.path.substr(1)), *f.body) << f.path;
  }
  // Holds only if no update was lost between threads and no attempt was counted twice.
  EXPECT_EQ(progress.load(), total);
  // Exactly one request per file means that nothing was retried.
  EXPECT_EQ(server_.request_count(), files.size());
  // Near the parallelism, nowhere near one connection per file.
  EXPECT_LE(server_.connection_count(), 2 * kParallel);
  EXPECT_TRUE(leftovers().empty());
}

// Eight workers write the same target at once. With a shared temporary file they would mix their
// bytes or move it away from each other. With one each, whichever finishes last leaves a complete
// file.
TEST_F(DownloadTest, ConcurrentDownloadsOfOneTargetUseTheirOwnTemporaryFiles) {
  const Status all = tasks::for_each(8, 8, [&](size_t) -> Status {
    ZL_CHECK(download("/file.bin", dir_ / "same.bin", ExpectedDigest::sha1(sha1_)));
    return ok_status();
  });
  ASSERT_TRUE(all.ok()) << all.error().display();
  EXPECT_EQ(testing::read_file(dir_ / "same.bin"), body_);
  EXPECT_TRUE(leftovers().empty());
}

// Returns the body in memory and follows the same schedule of three attempts, but logs no
// warnings, and its HTTP error is worded differently from that of a file download.
TEST_F(DownloadTest, FetchBytesRetriesQuietly) {
  server_.serve("/manifest.json", R"({"versions":[]})", "application/json");
  auto ok = download::fetch_bytes(*client_, server_.url("/manifest.json"), pause_);
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(*ok, R"({"versions":[]})");

  // No body was registered for this path, so the server answers 404. That status is retried like
  // other failures, hence the three requests.
  const std::string missing = server_.url("/missing.json");
  auto res = download::fetch_bytes(*client_, missing, pause_);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind(), Kind::Message);
  EXPECT_EQ(res.error().display(), missing + " responded with HTTP 404");
  EXPECT_EQ(server_.request_count("/missing.json"), 3u);
  EXPECT_EQ(pauses_, (std::vector<milliseconds>{milliseconds(400), milliseconds(800)}));
  EXPECT_TRUE(warn_lines().empty());
}

// The counter is unsigned, so taking 500 from 70 must stop at 0. A plain subtraction would wrap
// round to a huge number and show absurd progress.
TEST(DownloadCounterTest, TakeBackStopsAtZero) {
  download::ProgressCounter counter{100};
  download::take_back(counter, 30);
  EXPECT_EQ(counter.load(), 70u);
  download::take_back(counter, 500);
  EXPECT_EQ(counter.load(), 0u);
}

}  // namespace
}  // namespace zl
