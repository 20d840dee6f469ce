// The launcher as it starts for a player: the embedded front end in the real
// window, the start line in the log file and on standard output, settings that
// do not parse, the page's HTTP plug-in, the update check at start, and a
// clean exit that leaves the log complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "config/embedded_assets.hpp"
#include "harness/launcher_session.hpp"
#include "platform/os.hpp"
#include "core/update/client.hpp"
#include "shell/base64.hpp"
#include "shell/url_scope.hpp"
#include "standin/server.hpp"
#include "standin/update_server.hpp"
#include "support/temp_dir.hpp"

namespace zl::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The response body of `path` in the page, as base64 of its bytes.
json fetch_bytes(WebDriver& driver, const std::string& path) {
  return driver.execute_async(R"JS(
    const [path, done] = arguments;
    fetch(path).then(async (r) => {
      const bytes = new Uint8Array(await r.arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      done({ status: r.status, type: r.headers.get('content-type'), base64: btoa(text) });
    }, (e) => done({ error: String(e) }));
  )JS",
                              json::array({path}));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The start line in the log's record format, at info level under the root target.
bool has_start_line(const std::string& text) {
  const os::OsIdentity host = os::this_os();
  const std::regex record(fmt::format(R"(\[\d{{4}}-\d{{2}}-\d{{2}}\]\[\d{{2}}:\d{{2}}:\d{{2}}\]\[INFO\]\[zarvo_launcher_lib\] )"
                                      R"(Zarvo Launcher 1\.0\.0 starting on {} \({}\))",
                                      host.short_name, host.arch));
  for (const auto& line : lines_of(text)) {
    if (std::regex_match(line, record)) return true;
  }
  return false;
}

std::string log_file(const LauncherSession& s) {
  const fs::path file = s.data_root() / "logs" / "launcher.log";
  return fs::exists(file) ? testing::read_file(file) : std::string();
}

class StartupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZL_ENABLE_AUTOMATION) GTEST_SKIP() << "the launcher was built without ZL_ENABLE_AUTOMATION";
  }
};

TEST_F(StartupWindowTest, ShowsTheEmbeddedFrontEndLogsTheStartAndChecksForUpdates) {
  // The update server takes the check and stalls its answer, so the check is
  // still running when the window closes.
  standin::Server updates;
  const os::OsIdentity host = os::this_os();
  const std::string release = standin::release_path(update::update_target(host) + "-" + host.arch);
  updates.route("GET", release, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  standin::Fault stall;
  stall.kind = standin::Fault::Kind::Stall;
  updates.fault(release, stall);
  SessionOptions options;
  options.endpoints_json = json({{"backend", updates.origin()}, {"allowLoopbackHttp", true}}).dump();
  options.settings_json = "";  // an empty file does not parse
  LauncherSession s(options);
  auto& wd = s.driver();
  s.wait_for_page();

  // The window shows the embedded page, and every embedded file is served
  // byte for byte as the build found it, under the policy, with nothing blocked.
  EXPECT_EQ(wd.current_url(), "zl://localhost/index.html");
  EXPECT_EQ(wd.execute("return document.title;"), "Zarvo Launcher");
  EXPECT_EQ(wd.execute("return window.__zlTest.violations;"), json::array());
  const config::EmbeddedFrontEnd& front_end = config::embedded_front_end();
  ASSERT_FALSE(front_end.files.empty());
  for (const auto& file : front_end.files) {
    const fs::path source = fs::path(front_end.source_dir) / fs::path(std::string(file.path.substr(1)));
    const std::string bytes = testing::read_file(source);
    const json served = fetch_bytes(wd, std::string(file.path));
    EXPECT_EQ(served["status"], 200) << file.path;
    EXPECT_EQ(served["type"], std::string(config::content_type_for(file.path))) << file.path;
    EXPECT_EQ(served["base64"], shell::encode_base64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        << file.path;
  }

  // The start line, in the log file and on standard output.
  EXPECT_TRUE(LauncherSession::wait_until([&] { return has_start_line(log_file(s)); }, 20s)) << log_file(s);
  EXPECT_TRUE(LauncherSession::wait_until([&] { return has_start_line(s.launcher_stdout()); }, 20s))
      << s.launcher_stdout();

  // The empty settings file gave the defaults, with the warn line, and was left as it was.
  const fs::path settings_file = s.data_root() / "settings.json";
  EXPECT_NE(log_file(s).find("[WARN][zarvo_launcher_lib::settings] settings.json at " + settings_file.string() +
                             " is not readable ("),
            std::string::npos)
      << log_file(s);
  const Answer settings = s.invoke("get_settings");
  ASSERT_TRUE(settings.ok) << settings.value;
  EXPECT_EQ(settings.value.size(), 17u) << settings.value;
  EXPECT_EQ(settings.value["ramMb"], 4096);
  EXPECT_EQ(settings.value["autoCheckUpdates"], true);
  EXPECT_EQ(settings.value["clientDir"], (s.data_root() / "client").string());
  EXPECT_EQ(testing::read_file(settings_file), "");

  // With the default settings the update check runs once, on the shared client.
  ASSERT_TRUE(LauncherSession::wait_until([&] { return updates.request_count(release) == 1; }, 20s));
  EXPECT_EQ(updates.requests().front().headers.find("User-Agent")->second, "ZarvoLauncher/1.0.0");

  // The page's HTTP plug-in reaches the back end, and nothing outside the window's scope.
  const Answer fetch = s.invoke("plugin:http|fetch", {{"clientConfig", {{"url", updates.url("/api/ping")}}}});
  EXPECT_TRUE(fetch.ok && fetch.value.is_number_integer()) << fetch.value;
  EXPECT_TRUE(LauncherSession::wait_until([&] { return updates.request_count("/api/ping") == 1; }, 20s));
  const Answer outside = s.invoke("plugin:http|fetch", {{"clientConfig", {{"url", "https://elsewhere.example/"}}}});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.value, shell::outside_scope_text("https://elsewhere.example/"));

  // Closing the window ends the launcher cleanly, with the log complete,
  // although the update check has not finished.
  try {
    wd.execute("window.__ZL__.invoke('plugin:window|close', {}); return true;");
  } catch (const std::exception&) {
    // The window may go before the driver's answer is out.
  }
  EXPECT_EQ(s.wait_launcher_exit(20s), 0);
  EXPECT_NE(log_file(s).find("[INFO][zarvo_launcher_lib] the window has closed; the launcher stops"), std::string::npos)
      << log_file(s) << "\nstandard output:\n" << s.launcher_stdout();
  EXPECT_TRUE(has_start_line(s.launcher_stdout()));
  EXPECT_EQ(updates.request_count(release), 1u);
}

}  // namespace
}  // namespace zl::e2e
