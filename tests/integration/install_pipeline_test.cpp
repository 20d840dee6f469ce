#include "core/install/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "standin/fixture_site.hpp"
#include "standin/fixture_tree.hpp"
#include "support/fixture_tree_suite.hpp"
#include "support/install_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/window_log.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using standin::Fault;
using standin::FixtureSite;

const std::string kRuntimeIndex = FixtureSite::served_path("vendorLauncherMeta", standin::kRuntimeIndexPath);
const std::string kFabricList = FixtureSite::served_path("fabricMeta", "/v2/versions/loader/1.20.1");

class InstallPipelineTest : public testing::StandardFixtureSuite {
 protected:
  void SetUp() override {
    site_ = std::make_unique<FixtureSite>(server_, fixture_tree());
    endpoints_ = site_->endpoints();
    // A fixed Linux identity makes the choice of libraries and natives independent of the machine
    // running the test.
    host_.rules = RuleHost{os::linux_identity(), "6.1.0"};
    host_.java.runtime_platform = "linux";
    // The search path names a folder that is never created, so no Java of this machine is picked
    // up and the install has to download its own runtime.
    host_.java.places.path = (dir_.path() / "no-java-here").string();
    // Retries and other waits go through these three hooks; with empty ones the failure tests do
    // not sleep between attempts.
    host_.java.pause = host_.loader.pause = host_.pause = [](std::chrono::milliseconds) {};
    host_.loader.installer_time_limit = std::chrono::minutes(2);
  }

  // Each call gets a new reporter, but they write to the same window_, so messages pile up until
  // window_.clear().
  Result<LaunchPlan> install(LoaderKind kind = LoaderKind::Vanilla, const std::string& game = "1.20.1",
                             const std::optional<std::string>& loader_version = std::nullopt) {
    InstallReporter reporter(window_.app(), testing::stepping_clock());
    return install_for_launch(loader_version, std::nullopt, game, client_, endpoints_, paths_, reporter, kind, host_);
  }

  // A multiset keeps repeats, so a file downloaded twice shows up as a count of 2, and comparing
  // with a one-element set also proves that the path was asked for just once.
  std::multiset<std::string> requested() const {
    std::multiset<std::string> out;
    for (const auto& r : server_.requests()) out.insert(r.path);
    return out;
  }
  // Everything regular under the data root, with its size.
  std::map<std::string, std::uintmax_t> disk() const {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& e : fs::recursive_directory_iterator(paths_.root)) {
      // is_regular_file follows links, so symlinks are excluded separately. Only sizes are
      // recorded: a rewrite with the same length would not show.
      if (e.is_regular_file() && !e.is_symlink()) out[e.path().lexically_relative(paths_.root).string()] = e.file_size();
    }
    return out;
  }
  // The index of the first message starting with `prefix`, or -1.
  long first(const std::vector<std::string>& messages, const std::string& prefix) const {
    const auto it = std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.starts_with(prefix); });
    return it == messages.end() ? -1 : it - messages.begin();
  }

  // Members are destroyed in reverse order, so the server outlives the site built on it.
  standin::Server server_;
  std::unique_ptr<FixtureSite> site_;
  testing::TempDir dir_;
  // Must stay below dir_, because its initializer reads dir_'s path.
  LauncherPaths paths_ = testing::layout_under(dir_.path() / "Zarvo");
  http::Client client_ = testing::loopback_client();
  Endpoints endpoints_;
  InstallHost host_;
  testing::WindowLog window_;
};

TEST_F(InstallPipelineTest, VanillaColdThenWarm) {
  auto plan = install();
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  EXPECT_EQ(plan->version_id, "1.20.1");
  EXPECT_EQ(plan->main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(plan->java.path, (paths_.root / "runtime/java-runtime-gamma/bin/java").string());
  EXPECT_EQ(plan->asset_index, "1.20.1-assets");
  EXPECT_EQ(plan->assets_root, paths_.assets);
  EXPECT_EQ(plan->natives_dir, paths_.versions / "1.20.1" / "natives");
  // The Linux library is unpacked and the macOS one is not, which shows the platform rules at work
  // on natives.
  EXPECT_TRUE(fs::is_regular_file(plan->natives_dir / "liblwjgl.so"));
  EXPECT_FALSE(fs::exists(plan->natives_dir / "liblwjgl.dylib"));
  // Six library jars (not the macOS-only one, not the natives jar), then the client jar.
  ASSERT_EQ(plan->classpath.size(), 7u);
  EXPECT_EQ(plan->classpath.back(), paths_.versions / "1.20.1" / "1.20.1.jar");
  for (const auto& jar : plan->classpath) EXPECT_TRUE(fs::is_regular_file(jar)) << jar;
  EXPECT_TRUE(testing::part_files(paths_.root).empty());

  // Every file once.
  const auto cold = requested();
  for (const auto& path : cold) EXPECT_EQ(cold.count(path), 1u) << path;

  // The reports in the pipeline's order, and the chosen Java on the console.
  const auto messages = window_.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), "Checking Minecraft 1.20.1…");
  const std::vector<long> order = {first(messages, "Checking Minecraft 1.20.1"), first(messages, "Загрузка Java 17.0.8…"),
                                   first(messages, "Checking libraries…"), first(messages, "Libraries: "),
                                   first(messages, "Unpacking native libraries…"),
                                   first(messages, "Checking Minecraft assets…"), first(messages, "Minecraft assets: ")};
  // first() gives -1 for a missing message, and a leading -1 would still count as sorted, so
  // presence is checked apart from order.
  for (long i : order) EXPECT_GE(i, 0);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(messages.back(), "Minecraft assets: 40 / 40");
  const auto lines = window_.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Java " + plan->java.version + " — " + plan->java.path);

  // Warm: only the runtime index is asked for, and nothing on disk changes.
  const auto before = disk();
  // Both logs are emptied after the snapshot of the disk, so the checks below see the warm run
  // alone.
  server_.clear_log();
  window_.clear();
  auto warm = install();
  ASSERT_TRUE(warm.ok()) << warm.error().display();
  EXPECT_EQ(requested(), std::multiset<std::string>{kRuntimeIndex});
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(warm->classpath, plan->classpath);
  EXPECT_EQ(window_.messages().front(), "Checking Minecraft 1.20.1…");
}

TEST_F(InstallPipelineTest, LegacyVersion) {
  auto plan = install(LoaderKind::Vanilla, "1.7.10");
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  // The first 10 characters are exactly the length of "--username"; value_or turns a missing
  // argument string into a failed comparison instead of an exception.
  EXPECT_EQ(plan->version.minecraft_arguments.value_or("").substr(0, 10), "--username");
  // The old version reads its assets from an unpacked tree by name, so the plan points there and
  // the unpacking is the last step reported.
  EXPECT_EQ(plan->assets_root, paths_.assets / "virtual" / "legacy");
  EXPECT_EQ(plan->java.path, (paths_.root / "runtime/jre-legacy/bin/java").string());
  EXPECT_EQ(window_.messages().back(), "Unpacking legacy assets…");
}

TEST_F(InstallPipelineTest, FabricAndQuiltColdThenWarm) {
  struct Case {
    LoaderKind kind;
    std::optional<std::string> version;
    std::string id;
    std::string main_class;
    std::multiset<std::string> warm;  // what a second launch asks for
  };
  // Fabric is given no loader version, so the warm launch must fetch the version list again to
  // choose one. Quilt's version is pinned, which leaves only the runtime index to ask for.
  const Case cases[] = {
      {LoaderKind::Fabric, std::nullopt, "fabric-loader-0.15.11-1.20.1", "net.fabricmc.loader.impl.launch.knot.KnotClient",
       {kRuntimeIndex, kFabricList}},
      {LoaderKind::Quilt, "0.26.0", "quilt-loader-0.26.0-1.20.1", "org.quiltmc.loader.impl.launch.knot.KnotClient",
       {kRuntimeIndex}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Both cases share one data root and one window: Quilt finds the game files that Fabric's
    // install left, and without this clear it would also find Fabric's messages.
    window_.clear();
    auto plan = install(c.kind, "1.20.1", c.version);
    ASSERT_TRUE(plan.ok()) << plan.error().display();
    EXPECT_EQ(plan->version_id, c.id);
    EXPECT_EQ(plan->main_class, c.main_class);
    EXPECT_TRUE(fs::is_regular_file(paths_.versions / c.id / (c.id + ".json")));
    // The loader's libraries first, the game's after them, the game's client jar last.
    ASSERT_EQ(plan->classpath.size(), 9u);
    EXPECT_NE(plan->classpath.front().string().find("-loader"), std::string::npos);
    // The loader has a version folder of its own, but the client jar stays in the game's folder
    // and is shared.
    EXPECT_EQ(plan->classpath.back(), paths_.versions / "1.20.1" / "1.20.1.jar");
    EXPECT_GE(first(window_.messages(), "Installing "), 0);

    server_.clear_log();
    auto warm = install(c.kind, "1.20.1", c.version);
    ASSERT_TRUE(warm.ok()) << warm.error().display();
    EXPECT_EQ(requested(), c.warm);
  }
}

TEST_F(InstallPipelineTest, ForgeThroughItsInstaller) {
  auto plan = install(LoaderKind::Forge, "1.20.1", "47.2.0");
  ASSERT_TRUE(plan.ok()) << plan.error().display();
  EXPECT_EQ(plan->version_id, "1.20.1-forge-47.2.0");
  EXPECT_EQ(plan->main_class, "cpw.mods.bootstraplauncher.BootstrapLauncher");
  EXPECT_TRUE(fs::is_regular_file(paths_.libraries / "net/minecraftforge/fmlloader/1.20.1-47.2.0/fmlloader-1.20.1-47.2.0.jar"));
  const auto messages = window_.messages();
  // The installer is itself a Java program, so a runtime has to be in place before it, and the
  // library check follows once it has finished.
  EXPECT_LT(first(messages, "Загрузка Java"), first(messages, "Downloading the forge installer…"));
  EXPECT_LT(first(messages, "Downloading the forge installer…"), first(messages, "Running the forge installer"));
  EXPECT_LT(first(messages, "Running the forge installer"), first(messages, "Checking libraries…"));
  const auto lines = window_.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The first console line names the chosen Java; the installer's output arrives as one entry with
  // the line break inside.
  EXPECT_EQ(lines[1], "out line 1\nout line 2");

  server_.clear_log();
  auto warm = install(LoaderKind::Forge, "1.20.1", "47.2.0");
  ASSERT_TRUE(warm.ok()) << warm.error().display();
  EXPECT_EQ(requested(), std::multiset<std::string>{kRuntimeIndex});
}

// Breaks one step at a time, checks that the install fails without leaving temporary files, then
// repairs the server and checks that the next run picks up from there.
TEST_F(InstallPipelineTest, AFailureInEachStepLeavesNoHalfFileAndResumes) {
  http::ClientOptions quick;
  quick.allow_loopback_http = true;
  // Shorter than the 5 s stall used below, so the client gives up on a stalled body by itself;
  // three attempts then take about three seconds.
  quick.stall_time = std::chrono::seconds(1);
  client_ = *http::Client::create(quick);

  const std::string version_file = FixtureSite::served_path("vendorMeta", "/v1/packages/versions/1.20.1.json");
  const std::string client_jar = FixtureSite::served_path("vendorMeta", "/v1/objects/1.20.1/client.jar");
  const std::string runtime_manifest =
      FixtureSite::served_path("vendorLauncherMeta", "/v1/packages/java-runtime-gamma/manifest.json");
  const std::string library =
      FixtureSite::served_path("vendorLibraries", "/org/zarvo/fixture/lib3/1.0/lib3-1.0.jar");
  const std::string profile = FixtureSite::served_path("fabricMeta", "/v2/versions/loader/1.20.1/0.15.11/profile/json");
  const auto index = nlohmann::json::parse(
      site_->body(FixtureSite::served_path("vendorMeta", "/v1/packages/assets/1.20.1-assets.json")));
  const std::string hash = index["objects"].begin().value()["hash"];
  // Objects are served under a folder named by the first two digits of their hash, so a hash
  // starting "ab12" is found at /ab/ab12….
  const std::string asset = FixtureSite::served_path("vendorResources", "/" + hash.substr(0, 2) + "/" + hash);
  struct Case {
    const char* step;
    std::string path;
    Fault fault;
    std::string error_holds;  // part of the error's text
  };
  // Listed with the text each error must contain. The faults have no count, so they last through
  // the three attempts until clear_fault. A failed runtime manifest ends in kNoJavaFound because
  // the fixture leaves no other Java to fall back on.
  const Case cases[] = {
      {"version file", version_file, {.kind = Fault::Kind::Status, .status = 500, .times = {}}, "HTTP 500"},
      {"java runtime", runtime_manifest, {.kind = Fault::Kind::Status, .status = 500, .times = {}}, kNoJavaFound},
      {"client jar", client_jar, {.kind = Fault::Kind::CutBody, .keep_bytes = 1000, .times = {}}, ""},
      {"loader profile", profile, {.kind = Fault::Kind::Status, .status = 503, .times = {}}, server_.url(profile)},
      {"library", library, {.kind = Fault::Kind::WrongBytes, .times = {}}, "lib3-1.0.jar"},
      {"asset object", asset, {.kind = Fault::Kind::Stall, .stall = std::chrono::seconds(5), .times = {}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Each case begins with an empty root, so the files present after the failure come from this
    // case's run alone.
    fs::remove_all(paths_.root);
    server_.clear_log();
    server_.fault(c.path, c.fault);
    auto failed = install(LoaderKind::Fabric, "1.20.1", "0.15.11");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().display().find(c.error_holds), std::string::npos) << failed.error().display();
    EXPECT_TRUE(testing::part_files(paths_.root).empty());
    EXPECT_EQ(server_.request_count(c.path), 3u);  // three attempts, then the step's error
    server_.clear_fault(c.path);

    // The next launch asks again only for what is not in place yet.
    const auto before = requested();
    server_.clear_log();
    auto resumed = install(LoaderKind::Fabric, "1.20.1", "0.15.11");
    ASSERT_TRUE(resumed.ok()) << resumed.error().display();
    for (const auto& r : server_.requests()) {
      // The runtime index and the game's runtime-independent metadata under /mc/game/ may be asked
      // for again, and the broken path has to be. Anything else requested in the failed run must
      // already be on disk: after a library failure, for example, a repeated request for the
      // client jar would fail the test.
      const bool metadata = r.path == kRuntimeIndex || r.path.find("/mc/game/") != std::string::npos;
      if (!metadata && r.path != c.path) {
        EXPECT_EQ(before.count(r.path), 0u) << r.path;
      }
    }
    EXPECT_TRUE(testing::part_files(paths_.root).empty());
  }
}

}  // namespace
}  // namespace zl::core
