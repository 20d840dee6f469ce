#include "core/install/mojang.hpp"

#include <gtest/gtest.h>

#include "standin/vendor_meta.hpp"
#include "support/install_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_file;
using testing::write_file;

// A versions folder of its own and the vendor's metadata on a loopback stand-in.
class MojangTest : public ::testing::Test {
 protected:
  MojangTest() {
    endpoints.vendor_meta = server.origin();
    endpoints.allow_loopback_http = true;
    paths.root = dir.path();
    paths.versions = dir / "versions";
  }

  // The id names both the folder and the file, as in versions/1.20.1/1.20.1.json. This is why an
  // id that is no plain folder name has to be refused.
  fs::path cached(const std::string& id) { return paths.versions / id / (id + ".json"); }
  fs::path jar(const std::string& id) { return paths.versions / id / (id + ".jar"); }

  Result<VersionJson> load(const std::string& id) { return load_version_json(client, endpoints, paths, id, no_pause); }
  Result<VersionJson> resolve(const std::string& id) {
    return resolve_version_chain(client, endpoints, paths, id, no_pause);
  }
  Result<fs::path> install_jar(const VersionJson& merged) {
    return install_client_jar(client, endpoints, paths, merged, no_pause);
  }

  // The vanilla version with a published client jar.
  std::string publish_vanilla(const std::string& id, const std::string& jar_body = "client jar bytes") {
    // The jar is published first, because the version JSON is built from the download entry that
    // call returns.
    const auto version = standin::vanilla_version(id, vendor.publish_client_jar(jar_body));
    return vendor.publish_version(id, version.dump(2));
  }

  // Paths in order of arrival, so a test can require the manifest to be read before the version
  // file.
  std::vector<std::string> request_paths() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  testing::TempDir dir;
  standin::Server server;
  // Constructed from server, so it must stay declared below it.
  standin::VendorMeta vendor{server};
  http::Client client = testing::loopback_client();
  Endpoints endpoints;
  LauncherPaths paths;
  // Takes the requested delay and returns at once, so any wait the code asks for costs no test
  // time.
  download::Pause no_pause = [](std::chrono::milliseconds) {};
};

TEST_F(MojangTest, MissingFileIsLookedUpAndDownloaded) {
  const std::string file_path = publish_vanilla("1.20.1");
  auto version = load("1.20.1");
  ASSERT_TRUE(version.ok()) << version.error().display();
  EXPECT_EQ(version->id, "1.20.1");
  EXPECT_EQ(version->main_class, "net.minecraft.client.main.Main");
  // Exactly two requests: the manifest to find the address, then the file it points to.
  EXPECT_EQ(request_paths(), (std::vector<std::string>{standin::kVersionManifestPath, file_path}));
  EXPECT_TRUE(fs::is_regular_file(cached("1.20.1")));

  // From now on the cached file answers.
  server.clear_log();
  ASSERT_TRUE(load("1.20.1").ok());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(MojangTest, CachedFileThatParsesIsUsedWhateverTheManifestSays) {
  write_file(cached("1.20.1"), R"({"id":"1.20.1","mainClass":"cached.Main"})");
  // The manifest lists an address this test publishes nothing at, and a digest the cached file was
  // not made to match. Any look at it would show up as a request or a failure.
  vendor.list({"1.20.1", server.url("/v1/packages/other/1.20.1.json"), "0123456789abcdef0123456789abcdef01234567"});
  auto version = load("1.20.1");
  ASSERT_TRUE(version.ok()) << version.error().display();
  EXPECT_EQ(version->main_class, "cached.Main");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(MojangTest, CachedFileThatDoesNotParseIsFetchedAgain) {
  publish_vanilla("1.20.1");
  // Valid JSON of the wrong shape: libraries may not be null. Column 31 in the warning below is
  // the last letter of that null.
  write_file(cached("1.20.1"), R"({"id":"1.20.1","libraries":null})");
  // Has to exist before the load, or the warning would be missed.
  testing::LogCapture log(kMojangLogTarget);

  auto version = load("1.20.1");
  ASSERT_TRUE(version.ok()) << version.error().display();
  EXPECT_EQ(version->main_class, "net.minecraft.client.main.Main");
  EXPECT_EQ(server.request_count(standin::kVersionManifestPath), 1u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].message,
            "cached 1.20.1.json is unreadable (invalid type: null, expected a sequence at line 1 column 31); "
            "refetching");
  // Without this rewrite every later load would warn and download again.
  EXPECT_TRUE(parse_version_json(read_file(cached("1.20.1"))).ok());  // the good file replaced it
}

TEST_F(MojangTest, FailuresAndTheirTexts) {
  const std::string manifest_url = vendor.manifest_url();
  publish_vanilla("1.20.1");
  // The library has no name. The parser notices when the object closes, at its brace in column 39,
  // which is the position the expected text gives.
  vendor.publish_version("broken", R"({"id":"broken","libraries":[{"url":"x"}]})");
  // The body is published under another id, and its address is then listed for "tampered" with a
  // digest that does not belong to it. The download itself works and only the verification can
  // fail.
  vendor.list({"tampered", server.url(vendor.publish_version("tampered-src", R"({"id":"tampered"})")),
               "0123456789abcdef0123456789abcdef01234567"});

  struct Case {
    std::string id;
    LauncherError::Kind kind;
    std::string text;
  };
  // An empty text means that only the kind of error is compared. The id with a trailing space is
  // not trimmed, so it is reported as unlisted.
  const Case cases[] = {
      {"9.9", LauncherError::Kind::Message,
       "Minecraft 9.9 is not listed in Mojang's version manifest, so it cannot be installed."},
      {"1.20.1 ", LauncherError::Kind::Message,  // ids are matched exactly
       "Minecraft 1.20.1  is not listed in Mojang's version manifest, so it cannot be installed."},
      {"broken", LauncherError::Kind::Message,
       "Mojang returned a version file for broken that could not be parsed: missing field `name` at line 1 column "
       "39"},
      {"tampered", LauncherError::Kind::Verification, ""},
      {"../1.20.1", LauncherError::Kind::Message,
       "The version id \"../1.20.1\" cannot be used as a folder name, so it was refused."},
  };
  for (const auto& c : cases) {
    auto version = load(c.id);
    ASSERT_FALSE(version.ok()) << c.id;
    EXPECT_EQ(version.error().kind(), c.kind) << c.id;
    if (!c.text.empty()) {
      EXPECT_EQ(version.error().display(), c.text);
    }
  }
  EXPECT_FALSE(fs::exists(cached("tampered")));  // a file that fails its digest never lands

  // The manifest itself: an error status passes unchanged, a wrong shape is named.
  server.fault(standin::kVersionManifestPath, {.kind = standin::Fault::Kind::Status, .status = 404, .times = {}});
  // This id has no cached file, so the load cannot avoid the manifest.
  auto unreachable = load("1.19.4");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().display(), manifest_url + " responded with HTTP 404");
  server.clear_fault(standin::kVersionManifestPath);

  server.serve(standin::kVersionManifestPath, R"({"versions":[{"id":"1.19.4"}]})");
  auto unexpected = load("1.19.4");
  ASSERT_FALSE(unexpected.ok());
  // Column 28 is the brace that closes the entry without a url.
  EXPECT_EQ(unexpected.error().display(),
            manifest_url + " returned unexpected JSON: missing field `url` at line 1 column 28");
}

TEST_F(MojangTest, LoaderProfileOverDownloadedVanilla) {
  const std::string vanilla_path = publish_vanilla("1.20.1");
  // The loader step leaves its profile in the versions folder.
  const std::string profile_id = "fabric-loader-0.15.0-1.20.1";
  write_file(cached(profile_id), R"({"id":"fabric-loader-0.15.0-1.20.1","inheritsFrom":"1.20.1",
    "mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",
    "arguments":{"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},
    "libraries":[{"name":"org.ow2.asm:asm:9.6","url":"https://maven.fabricmc.net/"}]})");

  // The profile comes from the versions folder and names 1.20.1 as its parent, which is then
  // downloaded and merged below it. The profile's id and main class win.
  auto merged = resolve(profile_id);
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->id, profile_id);
  // The profile names no jar, so the merged version points at the parent's. The jar is then
  // installed in the 1.20.1 folder and not in the profile's own.
  EXPECT_EQ(merged->jar, "1.20.1");
  EXPECT_EQ(merged->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // Four JVM arguments come from the game and one from the profile, appended last. The spaces
  // inside that argument must survive unchanged.
  ASSERT_EQ(merged->arguments->jvm.size(), 5u);
  EXPECT_EQ(std::get<std::string>(merged->arguments->jvm.back().form), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  ASSERT_EQ(merged->libraries.size(), 2u);  // the profile's asm over the game's
  EXPECT_EQ(merged->libraries[0].name, "org.ow2.asm:asm:9.6");
  EXPECT_EQ(merged->libraries[1].name, "com.mojang:brigadier:1.1.8");
  EXPECT_EQ(request_paths(), (std::vector<std::string>{standin::kVersionManifestPath, vanilla_path}));

  auto jar_path = install_jar(*merged);
  ASSERT_TRUE(jar_path.ok()) << jar_path.error().display();
  EXPECT_EQ(*jar_path, jar("1.20.1"));
  EXPECT_EQ(read_file(*jar_path), "client jar bytes");

  // Everything is in place now: the same steps make no request at all.
  server.clear_log();
  auto again = resolve(profile_id);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(install_jar(*again).ok());
  auto base = resolve("1.20.1");
  ASSERT_TRUE(base.ok());
  ASSERT_TRUE(install_jar(*base).ok());
  EXPECT_EQ(server.request_count(), 0u);
}

// The size alone decides whether an existing jar stays; the digest is checked on download only.
TEST_F(MojangTest, ClientJarIsKeptByItsSizeOrDownloadedVerified) {
  publish_vanilla("1.20.1", "client jar bytes");
  auto base = resolve("1.20.1");
  ASSERT_TRUE(base.ok()) << base.error().display();

  // A jar of the listed size is kept unhashed; any other size is replaced.
  write_file(jar("1.20.1"), "same size, other");
  ASSERT_TRUE(install_jar(*base).ok());
  // Both texts are 16 bytes long, so the file counts as present. "short" has 5 bytes and is
  // replaced.
  EXPECT_EQ(read_file(jar("1.20.1")), "same size, other");
  write_file(jar("1.20.1"), "short");
  ASSERT_TRUE(install_jar(*base).ok());
  EXPECT_EQ(read_file(jar("1.20.1")), "client jar bytes");

  // A body that does not match the listed digest never becomes the jar.
  fs::remove(jar("1.20.1"));
  // The digest is changed in a copy. The jar had to be removed first, since one of the listed size
  // would be kept without its digest being looked at.
  VersionJson wrong = *base;
  wrong.downloads->client->sha1 = "0123456789abcdef0123456789abcdef01234567";
  auto refused = install_jar(wrong);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Verification);
  EXPECT_FALSE(fs::exists(jar("1.20.1")));
}

TEST_F(MojangTest, ClientJarWithoutADownloadEntry) {
  const std::string vanilla_path = publish_vanilla("1.20.1");
  // A profile whose own `downloads` hides the game's client download.
  write_file(cached("forge-1.20.1"), R"({"id":"forge-1.20.1","inheritsFrom":"1.20.1","downloads":{}})");
  auto merged = resolve("forge-1.20.1");
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  // The profile's empty downloads object replaces the parent's as a whole; the two are not merged
  // entry by entry.
  ASSERT_FALSE(merged->downloads->client);

  // An existing jar is used as it is.
  write_file(jar("1.20.1"), "x");
  server.clear_log();
  auto kept = install_jar(*merged);
  ASSERT_TRUE(kept.ok());
  // With no entry there is no size to compare, so even a one-byte file stays.
  EXPECT_EQ(read_file(*kept), "x");
  EXPECT_EQ(server.request_count(), 0u);

  // Without one, the jar id's own version file names the download.
  fs::remove(jar("1.20.1"));
  // The merged version still has jar set to 1.20.1, and that version's cached JSON lists the
  // client download.
  auto fetched = install_jar(*merged);
  ASSERT_TRUE(fetched.ok()) << fetched.error().display();
  EXPECT_EQ(read_file(*fetched), "client jar bytes");

  // Nowhere to get it from.
  VersionJson bare;
  bare.id = "custom";
  // The cached file lets the fallback read the id's own version without the manifest. It lists no
  // download either, so the error is about the missing download and not about an unlisted id.
  write_file(cached("custom"), R"({"id":"custom"})");
  auto missing = install_jar(bare);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(),
            "Minecraft custom does not list a client download, so the game jar cannot be installed.");

  // A blank jar falls back to the id; a jar id that is no folder name is refused.
  VersionJson blank_jar = bare;
  blank_jar.jar = "  ";
  // Two spaces are treated like no jar at all, so the id custom is used and the same message comes
  // back.
  EXPECT_EQ(install_jar(blank_jar).error().display(), missing.error().display());
  VersionJson escaping = *merged;
  // The jar id becomes part of a path just as the version id does, so it goes through the same
  // folder-name check.
  escaping.jar = "../../outside";
  auto escaped = install_jar(escaping);
  ASSERT_FALSE(escaped.ok());
  EXPECT_EQ(escaped.error().display(),
            "The version id \"../../outside\" cannot be used as a folder name, so it was refused.");
}

}  // namespace
}  // namespace zl::core
