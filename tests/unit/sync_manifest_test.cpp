// Reading the client manifest, and the path, system and key rules the sync
// applies to its entries, under the facts of both hosts.
#include "core/sync/manifest.hpp"

#include <gtest/gtest.h>

#include "core/sync/progress.hpp"
#include "core/sync/sync.hpp"
#include "json/write.hpp"

namespace zl::sync {
namespace {

// A modpack record that reads without error, so a refusal in the tests that use it comes from what
// is added around it. It serves both as a named field and as the second item of the array form.
constexpr const char* kModpack =
    R"({"id":"main","name":"Zarvo","version":"3","minecraft":"1.20.1",)"
    R"("loader":{"type":"fabric","version":null},"server":{"host":"h","port":25565}})";

// The rest follows the modpack record directly, so it must be empty or begin with a comma.
std::string with_modpack(const std::string& rest) { return std::string(R"({"modpack":)") + kModpack + rest + "}"; }

// Null is accepted for a file's os but refused for required and generatedAt, which may only be
// left out. An unknown key is skipped with its whole value, while a known key given twice is
// refused. The schema version 4294967296 is 2 to the 32nd, one more than a u32 can hold.
TEST(ClientManifestTest, ReadsByTheRecordRules) {
  struct Case {
    std::string text;
    const char* error;  // a fragment of the refusal; nullptr: the read succeeds
  };
  // The object is left open on purpose: a row adds further members, or none, and then closes it.
  const std::string file = R"({"path":"mods/a.jar","url":"u","sha256":"ab")";
  const Case cases[] = {
      {with_modpack(""), nullptr},
      {"{}", "missing field `modpack`"},
      {with_modpack(R"(,"files":[)" + file + "}]"), nullptr},
      {with_modpack(R"(,"files":[)" + file + R"(,"os":null,"size":0}])"), nullptr},
      {with_modpack(R"(,"files":[)" + file + R"(,"size":-1}])"), "expected u64"},
      {with_modpack(R"(,"files":[)" + file + R"(,"size":1.5}])"), "expected u64"},
      {with_modpack(R"(,"files":[)" + file + R"(,"required":null}])"), "invalid type: null"},
      {with_modpack(R"(,"files":[)" + file + R"(,"os":["macos",1]}])"), "expected a string"},
      {with_modpack(R"(,"files":[{"path":"a","url":"u"}])"), "missing field `sha256`"},
      {with_modpack(R"(,"generatedAt":null)"), "invalid type: null"},
      {with_modpack(R"(,"schemaVersion":4294967296)"), "expected u32"},
      {with_modpack(R"(,"managedPaths":["mods",null])"), "expected a string"},
      {with_modpack(R"(,"files":[],"files":[])"), "duplicate field `files`"},
      {with_modpack(R"(,"whatever":{"deep":[1,null]})"), nullptr},
      // The array form: trailing optional values left out, a required one missing, one too many.
      {R"([1,)" + std::string(kModpack) + R"(,[["mods/a.jar","u",5,"ab"]]])", nullptr},
      {R"([1,)" + std::string(kModpack) + R"(,[["mods/a.jar","u",5]]])", "invalid length 3"},
      {R"([1,)" + std::string(kModpack) + R"(,[],[],"",7])", "invalid length 6"},
  };
  for (const Case& c : cases) {
    auto read = json::read<ClientManifest>(c.text);
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << c.text << "\n" << (read.ok() ? "" : read.error().display());
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.text;
    // Only a fragment is compared, so the rest of the description may change freely.
    EXPECT_NE(read.error().description().find(c.error), std::string::npos)
        << c.text << "\n" << read.error().description();
  }

  // The text gives only the modpack and a file's path, url and sha256, so the values checked below
  // are the defaults.
  auto full = json::read<ClientManifest>(with_modpack(R"(,"files":[)" + file + "}]"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->schemaVersion, 1u);
  ASSERT_EQ(full->files.size(), 1u);
  EXPECT_EQ(full->files[0].size, 0u);
  EXPECT_TRUE(full->files[0].required);
  EXPECT_EQ(full->files[0].type, "other");
  EXPECT_FALSE(full->files[0].os.has_value());
  // In the array form the position decides the field: a file is path, url, size, sha256. The
  // fields after those are left off here and take their defaults, so required is still true.
  auto sequence = json::read<ClientManifest>(R"([1,)" + std::string(kModpack) + R"(,[["a","u",5,"ab"]]])");
  ASSERT_TRUE(sequence.ok());
  EXPECT_EQ(sequence->files[0].size, 5u);
  EXPECT_TRUE(sequence->files[0].required);
}

// A port of 65535 is the largest a u16 holds, and 70000 is refused. The loader's type is matched
// with its case, and may also be written as an object whose one key is the type and whose value is
// null. Its version may be null or absent.
TEST(ClientManifestTest, ReadsThePacksServerAndLoader) {
  struct Case {
    const char* server;
    const char* loader;
    const char* error;
  };
  const Case cases[] = {
      {R"({"host":"h","port":65535,"name":null,"endpoints":[{"host":"x","port":1}]})", R"({"type":"fabric"})", nullptr},
      {R"(["h",25565])", R"(["quilt",null])", nullptr},
      {R"({"host":"h","port":70000})", R"({"type":"fabric"})", "expected u16"},
      {R"({"host":"h"})", R"({"type":"fabric"})", "missing field `port`"},
      {R"({"host":"h","port":1})", R"({"type":"Fabric"})", "unknown variant `Fabric`"},
      {R"({"host":"h","port":1})", R"({"type":{"neoforge":null},"version":"21.1"})", nullptr},
      // The addresses only the page reads: skipped whatever their value.
      {R"({"host":"h","port":1,"endpoints":[]})", R"({"type":"fabric"})", nullptr},
      {R"({"host":"h","port":1,"endpoints":null})", R"({"type":"fabric"})", nullptr},
      {R"({"host":"h","port":1,"endpoints":"a:25565"})", R"({"type":"fabric"})", nullptr},
      {R"({"host":"h","port":1,"endpoints":{"host":"a","port":2}})", R"({"type":"fabric"})", nullptr},
      {R"({"host":"h","port":1,"endpoints":[null,"a:25565",7,{"host":"a"},{"port":2},{"host":"a","port":70000}]})",
       R"({"type":"fabric"})", nullptr},
      {R"({"host":"h","port":1,"endpoints":[{"host":1,"port":2,"label":{"en":"EU"},"region":false}]})",
       R"({"type":"fabric"})", nullptr},
      // It is no field of the array form, which ends at the name.
      {R"(["h",1,null,[]])", R"({"type":"fabric"})", "invalid length 4"},
  };
  for (const Case& c : cases) {
    // Doubled braces print as single ones, leaving two places to fill. The loader comes first in
    // the text and the server second, the reverse of their order in the case.
    const std::string text = fmt::format(
        R"({{"modpack":{{"id":"i","name":"n","version":"v","minecraft":"m","loader":{},"server":{}}}}})", c.loader,
        c.server);
    auto read = json::read<ClientManifest>(text);
    if (!c.error) {
      EXPECT_TRUE(read.ok()) << text << "\n" << (read.ok() ? "" : read.error().display());
      continue;
    }
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().description().find(c.error), std::string::npos) << read.error().description();
  }
}

// Backslashes become slashes, and empty and single-dot parts drop out: the last but one row splits
// into a, a dot, b, an empty part, c and an empty part, leaving a/b/c. Two dots are kept as they
// are, neither resolved nor refused.
TEST(ClientManifestTest, NormalisesPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"mods\\a.jar", "mods/a.jar"}, {"/mods//./a.jar", "mods/a.jar"}, {".", ""}, {"", ""},
      {"../x", "../x"},              {"a/./b\\\\c/", "a/b/c"},          {"./", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_manifest_path(in), out) << in;
}

// A missing list and an empty one both mean every system. Otherwise one word must equal the host's
// word, ignoring case but nothing else: a leading blank or a longer word such as macos-arm64 does
// not match.
TEST(ClientManifestTest, EntriesApplyByTheHostsWord) {
  struct Case {
    std::optional<std::vector<std::string>> os;
    bool on_macos;
    bool on_linux;
  };
  const Case cases[] = {
      {std::nullopt, true, true},
      {std::vector<std::string>{}, true, true},
      {std::vector<std::string>{"windows", "MacOS"}, true, false},
      {std::vector<std::string>{"windows", "linux"}, false, true},
      {std::vector<std::string>{"mac", " macos", "macos-arm64", "osx"}, false, false},
      {std::vector<std::string>{"LINUX"}, false, true},
  };
  for (const Case& c : cases) {
    // The host is an argument, so one machine can check the answers for both systems.
    ManifestFile f;
    f.os = c.os;
    EXPECT_EQ(applies_to_this_os(f, macos_sync_host()), c.on_macos);
    EXPECT_EQ(applies_to_this_os(f, linux_sync_host()), c.on_linux);
  }
  EXPECT_EQ(sync_host_for(os::macos_identity()).os_word, "macos");
  EXPECT_TRUE(sync_host_for(os::macos_identity()).fold_case);
  EXPECT_EQ(sync_host_for(os::linux_identity()).os_word, "linux");
  EXPECT_FALSE(sync_host_for(os::linux_identity()).fold_case);
}

// Folding covers more than ASCII, as the Cyrillic and accented capitals show. The Linux key keeps
// its case, since names that differ only in case are different files there.
TEST(ClientManifestTest, KeysFoldCaseOnlyWhereFoldersDo) {
  const std::filesystem::path cyrillic = "/c/Моды/Ä.JAR";
  EXPECT_EQ(expected_file_key(cyrillic, macos_sync_host()), "/c/моды/ä.jar");
  EXPECT_EQ(expected_file_key(cyrillic, linux_sync_host()), "/c/Моды/Ä.JAR");
  // Bytes that are not UTF-8 become U+FFFD on both.
  const std::filesystem::path broken = std::string("/c/A\xff");
  // The single byte FF turns into the three bytes EF BF BD, and the letter before it still folds.
  EXPECT_EQ(expected_file_key(broken, macos_sync_host()), "/c/a\xEF\xBF\xBD");
  EXPECT_EQ(expected_file_key(broken, linux_sync_host()), "/c/A\xEF\xBF\xBD");
}

// The texts are compared whole, which fixes the key names, their order and that an unset value is
// written as null instead of being left out.
TEST(SyncRecordsTest, WriteEveryKeyInOrder) {
  SyncProgress p;
  p.phase = SyncPhase::Downloading;
  p.totalFiles = 3;
  EXPECT_EQ(json::to_compact_text(p),
            R"({"phase":"downloading","currentFile":null,"completedFiles":0,"totalFiles":3,)"
            R"("downloadedBytes":0,"totalBytes":0,"message":null})");
  EXPECT_EQ(json::to_compact_text(SyncSummary{1, 2, 3, 4}),
            R"({"downloaded":1,"removed":2,"verified":3,"skipped":4})");

  // The second entry is for Windows only, so it does not apply to the Linux host used below.
  auto manifest = json::read<ClientManifest>(with_modpack(
      R"(,"files":[{"path":"a","url":"u","sha256":"x","size":5},{"path":"b","url":"u","sha256":"x","size":7,"os":["windows"]}])"));
  ASSERT_TRUE(manifest.ok());
  // The two totals are counted differently: totalFiles takes both entries, 2, while totalBytes
  // takes only the one that applies to the host, 5 and not 12.
  const SyncProgress error = sync_error_progress(*manifest, linux_sync_host(), "boom");
  EXPECT_EQ(json::to_compact_text(error),
            R"({"phase":"error","currentFile":null,"completedFiles":0,"totalFiles":2,)"
            R"("downloadedBytes":0,"totalBytes":5,"message":"boom"})");
}

}  // namespace
}  // namespace zl::sync
