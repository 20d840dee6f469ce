/*
 * Checks how a version's library list becomes the files to install, the classpath and the folder
 * for natives. One JSON text, kVersion, is parsed and handed to select_libraries with a Linux or a
 * macOS host; the items that come back are compared in order, along with the warnings logged on
 * the way, and library_classpath then runs on those same items. Later tests take the steps singly:
 * maven_relative_path turns a coordinate into a path, library_item settles path, address and
 * exclude list, and distinct_files merges files listed more than once.
 */
#include "core/install/install_libraries.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace zl::core {
namespace {

namespace fs = std::filesystem;

const fs::path kLibs = "/data/libraries";
// Has no trailing slash, because the expected addresses below add "/" themselves. artifact()
// writes the same host by default, so an address taken from an artifact and one that falls back to
// this repository look alike; change both together.
constexpr std::string_view kRepo = "https://libraries.example";

// The second value is the system's version. The rules in kVersion test the os name and not the
// version, so this text does not affect what is selected here.
RuleHost linux_host() { return {os::linux_identity(), "6.1.0-18-amd64"}; }
RuleHost macos_host() { return {os::macos_identity(), "14.4.1"}; }

// Pastes path and url into the JSON unescaped, so neither may hold a quote or a backslash. Digest
// and size are the same for each artifact, which lets a later test tell them from values given on
// the library itself.
std::string artifact(const std::string& path, const std::string& url = "") {
  return R"({"path":")" + path + R"(","sha1":"0123456789abcdef0123456789abcdef01234567","size":10,"url":")" +
         (url.empty() ? "https://libraries.example/" + path : url) + R"("})";
}

// A merged version as modern and old vendor files, and loader profiles,
// write their libraries.
const std::string kVersion = R"({"libraries":[
  {"name":"com.mojang:brigadier:1.1.8","downloads":{"artifact":)" + artifact("com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar") + R"(}},
  {"name":"org.lwjgl:lwjgl:3.3.3:natives-linux","downloads":{"artifact":)" + artifact("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar") + R"(},
   "rules":[{"action":"allow","os":{"name":"linux"}}]},
  {"name":"org.lwjgl:lwjgl:3.3.3:natives-macos","downloads":{"artifact":)" + artifact("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar") + R"(},
   "rules":[{"action":"allow","os":{"name":"osx"}}]},
  {"name":"ca.weblite:java-objc-bridge:1.1","downloads":{"artifact":)" + artifact("ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar") + R"(},
   "rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]},
  {"name":"org.lwjgl.lwjgl:lwjgl-platform:2.9.4","natives":{"linux":"natives-linux","osx":"natives-osx","windows":"natives-windows-${arch}"},
   "extract":{"exclude":["META-INF/"]},
   "downloads":{"classifiers":{"natives-linux":)" + artifact("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar") + R"(,
                               "natives-osx":)" + artifact("org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx.jar") + R"(}}},
  {"name":"tv.twitch:twitch-platform:5.16","natives":{"linux":"natives-linux-${arch}","osx":"natives-osx-${arch}"},
   "downloads":{"artifact":)" + artifact("tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar") + R"(,
                "classifiers":{"natives-osx-64":)" + artifact("tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-osx-64.jar") + R"(}}},
  {"name":"net.fabricmc:fabric-loader:0.15.0","url":"https://maven.fabric.example///"},
  {"name":"org.ow2.asm:asm:9.6","sha1":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","size":122},
  {"name":"com.mojang:brigadier:1.1.8","url":"https://elsewhere.example/"},
  {"name":"org.lwjgl:lwjgl-freetype:3.3.3:natives-windows","rules":[{"action":"allow","os":{"name":"windows"}}]}
]})";

struct Want {
  std::string name;
  std::string relative;
  std::string url;
  bool classpath;
  // Three states matter: nullopt means the file is not unpacked, an empty list means it is
  // unpacked with nothing left out, and a filled list names what to leave out.
  std::optional<std::vector<std::string>> extract;
};

using Excludes = std::vector<std::string>;

TEST(LibrarySelectionTest, ItemsPerPlatform) {
  auto version = parse_version_json(kVersion);
  ASSERT_TRUE(version.ok()) << version.error().display();
  const std::string repo(kRepo);
  const Want brigadier{"com.mojang:brigadier:1.1.8", "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
                       repo + "/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar", true, std::nullopt};
  // The library's url ends in three slashes; they are trimmed, so exactly one stands between host
  // and path.
  const Want fabric{"net.fabricmc:fabric-loader:0.15.0", "net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar",
                    "https://maven.fabric.example/net/fabricmc/fabric-loader/0.15.0/fabric-loader-0.15.0.jar", true,
                    std::nullopt};
  // This library has neither an artifact nor a url, so its path comes from the coordinate and its
  // address from kRepo.
  const Want asm_lib{"org.ow2.asm:asm:9.6", "org/ow2/asm/asm/9.6/asm-9.6.jar",
                     repo + "/org/ow2/asm/asm/9.6/asm-9.6.jar", true, std::nullopt};
  // The same coordinate and path as the first library, but with its own url. Selection keeps it as
  // a second item; the repeat is dropped only later, when the classpath is built.
  const Want brigadier_again{"com.mojang:brigadier:1.1.8", "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
                             "https://elsewhere.example/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar", true,
                             std::nullopt};
  // The plain jar of a library that also declares natives. It is expected on both systems, whether
  // or not a natives download exists for the host.
  const Want twitch{"tv.twitch:twitch-platform:5.16", "tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar",
                    repo + "/tv/twitch/twitch-platform/5.16/twitch-platform-5.16.jar", true, std::nullopt};
  struct Case {
    const char* platform;
    RuleHost host;
    std::vector<Want> items;
    std::vector<std::string> warnings;
  };
  // Items follow the order of kVersion, and a library's natives come before its plain jar, as with
  // twitch on macOS. Of the ten libraries, Linux drops natives-macos, the bridge and freetype,
  // which leaves seven items. macOS drops natives-linux and freetype, and twitch yields two items
  // there, which makes nine. A jar whose coordinate itself names the natives is both unpacked and
  // on the classpath, while one picked through the "natives" map is only unpacked.
  const Case cases[] = {
      {"linux",
       linux_host(),
       {brigadier,
        {"org.lwjgl:lwjgl:3.3.3:natives-linux", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
         repo + "/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar", true, Excludes{}},
        {"org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-linux",
         "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar",
         repo + "/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar", false,
         Excludes{"META-INF/"}},
        twitch, fabric, asm_lib, brigadier_again},
       {"tv.twitch:twitch-platform:5.16 declares natives-linux-64 natives but provides no download for them"}},
      {"macos",
       macos_host(),
       {brigadier,
        {"org.lwjgl:lwjgl:3.3.3:natives-macos", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar",
         repo + "/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar", true, Excludes{}},
        {"ca.weblite:java-objc-bridge:1.1", "ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
         repo + "/ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar", true, std::nullopt},
        {"org.lwjgl.lwjgl:lwjgl-platform:2.9.4:natives-osx",
         "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx.jar",
         repo + "/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx.jar", false,
         Excludes{"META-INF/"}},
        {"tv.twitch:twitch-platform:5.16:natives-osx-64",
         "tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-osx-64.jar",
         repo + "/tv/twitch/twitch-platform/5.16/twitch-platform-5.16-natives-osx-64.jar", false, Excludes{}},
        twitch, fabric, asm_lib, brigadier_again},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    // Must exist before select_libraries runs, and is made anew for each case so that the Linux
    // warning is not counted against macOS.
    testing::LogCapture log(kInstallLogTarget);
    auto items = select_libraries(kLibs, version->libraries, c.host, kRepo);
    ASSERT_TRUE(items.ok()) << items.error().display();
    // Stops here on a different count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(items->size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const auto& got = (*items)[i];
      const auto& want = c.items[i];
      EXPECT_EQ(got.name, want.name) << i;
      EXPECT_EQ(got.path, kLibs / want.relative) << i;
      EXPECT_EQ(got.url, want.url) << i;
      EXPECT_EQ(got.classpath, want.classpath) << i;
      // Compares the optionals themselves, so nullopt and an empty exclude list count as
      // different.
      EXPECT_EQ(got.extract, want.extract) << i;
    }
    std::vector<std::string> warnings;
    for (const auto& r : log.records()) {
      // Keeps warnings alone, so records of other levels do not matter. On Linux ${arch} becomes
      // 64, and twitch has no natives-linux-64 classifier: that gives one warning and no item, and
      // the selection still succeeds. On macOS the list must be empty.
      if (r.level == spdlog::level::warn) warnings.push_back(r.message);
    }
    EXPECT_EQ(warnings, c.warnings);

    // Natives jars stay off the classpath; a path listed twice appears once.
    std::vector<fs::path> want_classpath;
    for (const auto& w : c.items) {
      const fs::path p = kLibs / w.relative;
      // Keeps the first place of a repeated path. Linux: seven items, less the lwjgl-platform
      // natives and the second brigadier, give five paths. macOS: nine items, less two natives
      // jars and the second brigadier, give six.
      if (w.classpath && std::find(want_classpath.begin(), want_classpath.end(), p) == want_classpath.end()) {
        want_classpath.push_back(p);
      }
    }
    EXPECT_EQ(library_classpath(*items), want_classpath);
  }
}

TEST(LibrarySelectionTest, DigestsAndSizesComeFromTheArtifactElseTheLibrary) {
  auto version = parse_version_json(kVersion);
  ASSERT_TRUE(version.ok());
  auto items = select_libraries(kLibs, version->libraries, linux_host(), kRepo);
  ASSERT_TRUE(items.ok());
  // The indexes are places in the Linux selection of the test above: 0 is brigadier, 4
  // fabric-loader and 5 asm. Adding or moving a library in kVersion shifts them.
  EXPECT_EQ((*items)[0].sha1, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ((*items)[0].size, 10u);
  EXPECT_EQ((*items)[5].sha1, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");  // org.ow2.asm from the library itself
  EXPECT_EQ((*items)[5].size, 122u);
  EXPECT_EQ((*items)[4].sha1, std::nullopt);  // a loader library without digest
}

TEST(LibrarySelectionTest, MavenCoordinates) {
  // The dots of the group become folders, then follow the name and the version, and the file is
  // name-version, with -classifier if there is one. Text after "@" replaces the jar extension
  // whole, so "tar.gz" keeps its inner dot. A fifth part is dropped.
  const std::pair<std::string, std::string> paths[] = {
      {"g.h:tool:1.0", "g/h/tool/1.0/tool-1.0.jar"},
      {"g.h:tool:1.0@zip", "g/h/tool/1.0/tool-1.0.zip"},
      {"g.h:tool:1.0:linux", "g/h/tool/1.0/tool-1.0-linux.jar"},
      {"g.h:tool:1.0:natives-linux@tar.gz", "g/h/tool/1.0/tool-1.0-natives-linux.tar.gz"},
      {"g.h:tool:1.0:", "g/h/tool/1.0/tool-1.0.jar"},  // an empty classifier adds nothing
      {"g:tool:1.0:c:ignored", "g/tool/1.0/tool-1.0-c.jar"},
      {"g:tool:1.0@", "g/tool/1.0@/tool-1.0@.jar"},  // nothing after "@": no extension of its own
  };
  for (const auto& [coordinate, want] : paths) {
    auto got = maven_relative_path(coordinate);
    ASSERT_TRUE(got.ok()) << coordinate;
    EXPECT_EQ(*got, want) << coordinate;
  }
  // Group, name and version must all be there and not empty. In the last one the version is empty
  // once "@zip" is taken off as the extension.
  for (const std::string bad : {"g.h:tool", "g.h::1.0", ":tool:1.0", "", "g.h:tool:@zip"}) {
    auto got = maven_relative_path(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().display(),
              "Library \"" + bad + "\" is not a valid Maven coordinate, so it cannot be installed.");
  }
}

TEST(LibrarySelectionTest, ItemPathsAndAddresses) {
  Library library;
  library.name = "g.h:tool:1.0";
  library.url = "https://maven.example/repo//";
  // Texts of blanks alone count as absent, so path and address are derived from the coordinate and
  // the library's url, just as with no artifact at all.
  Artifact blank;
  blank.path = "  ";
  blank.url = " ";
  Artifact leading;
  // The leading slash has to go before the path is joined: with std::filesystem, kLibs /
  // "/g/h/tool.jar" would give "/g/h/tool.jar" and drop the libraries folder.
  leading.path = "/g/h/tool.jar";
  struct Case {
    const char* what;
    const Artifact* artifact;
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"no artifact", nullptr, "g/h/tool/1.0/tool-1.0.jar", "https://maven.example/repo/g/h/tool/1.0/tool-1.0.jar"},
      {"blank artifact texts", &blank, "g/h/tool/1.0/tool-1.0.jar",
       "https://maven.example/repo/g/h/tool/1.0/tool-1.0.jar"},
      {"leading slash", &leading, "g/h/tool.jar", "https://maven.example/repo/g/h/tool.jar"},
  };
  for (const auto& c : cases) {
    auto item = library_item(kLibs, library, library.name, c.artifact, true, false, kRepo);
    ASSERT_TRUE(item.ok()) << c.what;
    EXPECT_EQ(item->path, kLibs / c.path) << c.what;
    EXPECT_EQ(item->url, c.url) << c.what;
    EXPECT_EQ(item->extract, std::nullopt) << c.what;
  }

  // A native item carries the exclude list, or an empty one.
  auto native = library_item(kLibs, library, library.name, nullptr, false, true, kRepo);
  ASSERT_TRUE(native.ok());
  // The library has no exclude list, yet the native item holds an empty list and not nullopt,
  // which would mean that it is not to be unpacked.
  EXPECT_EQ(native->extract, Excludes{});

  // A path from a downloaded file never leaves the libraries folder.
  Artifact climbing;
  // Joined to /data/libraries this would resolve to /outside.jar. It is refused with an error that
  // quotes the path as given, not shortened to something that fits.
  climbing.path = "../../outside.jar";
  auto refused = library_item(kLibs, library, library.name, &climbing, true, false, kRepo);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "The manifest contains an unsafe file path and was rejected: ../../outside.jar");

  // The first item that cannot be built fails the whole selection.
  Library broken;
  broken.name = "not-a-coordinate";
  // The valid library comes first, so this also shows that no partial list is returned when a
  // later one fails.
  auto selection = select_libraries(kLibs, {library, broken}, linux_host(), kRepo);
  ASSERT_FALSE(selection.ok());
  EXPECT_EQ(selection.error().display(),
            "Library \"not-a-coordinate\" is not a valid Maven coordinate, so it cannot be installed.");
}

TEST(LibrarySelectionTest, NativesFolder) {
  EXPECT_EQ(*natives_dir("/data/versions", "1.20.1-fabric"), fs::path("/data/versions/1.20.1-fabric/natives"));
  // The version id has to be a single folder name. "a/b" is refused although it would stay below
  // the versions folder, and an empty id because it would name no folder of its own.
  for (const std::string bad : {"", "..", "a/b", "../x"}) EXPECT_FALSE(natives_dir("/data/versions", bad).ok()) << bad;
}

// A file listed twice is kept once where it first came, on the classpath when
// either listing is, unpacked when either asks for it.
TEST(DistinctFilesTest, KeepsEachFileOnceAndMergesWhatItIsFor) {
  auto item = [](std::string path, bool classpath, std::optional<std::vector<std::string>> extract) {
    LibraryItem i;
    i.name = path;
    i.path = path;
    i.classpath = classpath;
    i.extract = std::move(extract);
    return i;
  };
  // Five listings give three files. The second a.jar turns on the classpath flag of the first, and
  // the second n.jar brings the exclude list the first one lacked. The {} given for b.jar makes an
  // empty optional, not an empty list, so it does not ask for unpacking.
  const auto kept = distinct_files({item("a.jar", false, std::nullopt), item("n.jar", false, std::nullopt),
                                    item("a.jar", true, std::nullopt),
                                    item("n.jar", false, std::vector<std::string>{"META-INF/"}), item("b.jar", true, {})});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].path, "a.jar");
  EXPECT_TRUE(kept[0].classpath);
  EXPECT_EQ(kept[1].path, "n.jar");
  EXPECT_EQ(kept[1].extract, (std::vector<std::string>{"META-INF/"}));
  EXPECT_EQ(kept[2].path, "b.jar");
}

}  // namespace
}  // namespace zl::core
