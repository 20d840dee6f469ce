// The strict record reader against a plain nlohmann::json::parse of the same
// text, on a generated version-like document of about 2 MB and an asset
// index of 4,000 objects. Aim: the strict reader costs at most twice the plain parse.
//
//   ./build/bench/json_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/install/version_json.hpp"
#include "json/record.hpp"

namespace bench_records {

// The record and its describe_json sit in the same namespace on purpose: an unqualified call with
// Tag<AssetObject> also searches the namespace of the template argument, so the overload is found
// from inside other namespaces. Moving one without the other would break that lookup.
struct AssetObject {
  std::string hash;
  // Held as an optional so that a missing size stays distinct from a size of 0.
  std::optional<uint64_t> size;
};
constexpr auto describe_json(zl::json::Tag<AssetObject>) {
  using namespace zl::json;
  return record<AssetObject>("struct AssetObject", required("hash", &AssetObject::hash),
                             optional("size", &AssetObject::size));
}

struct AssetIndex {
  std::map<std::string, AssetObject> objects;
  bool is_virtual = false;
  bool map_to_resources = false;
};
constexpr auto describe_json(zl::json::Tag<AssetIndex>) {
  using namespace zl::json;
  // The JSON key "virtual" is a C++ keyword, hence the differently named member. The generated
  // index contains only "objects", so the other two fields are absent from the text that is
  // measured.
  return record<AssetIndex>("struct AssetIndex", defaulted("objects", &AssetIndex::objects),
                            defaulted("virtual", &AssetIndex::is_virtual),
                            defaulted("map_to_resources", &AssetIndex::map_to_resources));
}

}  // namespace bench_records

namespace {

// A cheap deterministic generator, so every run reads the same documents.
struct Lcg {
  uint64_t state;
  uint64_t next() {
    // The unsigned product wraps modulo 2^64, which is well defined and part of the generator.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat quickly: multiplier and increment are both odd, so
    // the lowest bit just alternates, and the low four bits repeat after at most 16 steps. Taking
    // next() % 16 from them would make hex digits cycle. The shift drops them and leaves values
    // below 2^31.
    return state >> 33;
  }
  std::string hex(size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[next() % 16];
    return s;
  }
};

std::string artifact(Lcg& rng, const std::string& path) {
  // Doubled braces are fmt's escape for a literal brace, and {0} puts the path in twice. The 40
  // hex digits have the length of a SHA-1 but are not the digest of anything.
  return fmt::format(R"({{"path": "{0}", "sha1": "{1}", "size": {2}, "url": "https://libraries.example/{0}"}})",
                     path, rng.hex(40), rng.next() % 5'000'000);
}

// Adds libraries until their text alone reaches target_bytes, so the document ends up somewhat
// larger: the last entry may overshoot, and the arguments and the other fields come on top.
std::string version_document(size_t target_bytes) {
  Lcg rng{42};
  std::string libs;
  for (size_t i = 0; libs.size() < target_bytes; ++i) {
    // The index drives every name, so each library is distinct while groups and versions recur.
    // For i = 20 this gives org.example20:lib20:1.7.6, stored at
    // org/example20/lib20/1.7.6/lib20-1.7.6.jar.
    std::string group = fmt::format("org.example{}", i % 97);
    std::string name = fmt::format("lib{}", i);
    std::string path = fmt::format("org/example{}/{}/1.{}.{}/{}-1.{}.{}.jar", i % 97, name, i % 13, i % 7, name,
                                   i % 13, i % 7);
    if (!libs.empty()) libs += ",\n";
    // Leaves two objects open, the library and its "downloads". Both branches below close
    // "downloads" first, so that "natives", "extract" and "rules" land in the library itself,
    // which is closed at the end of the loop body.
    libs += fmt::format(R"(    {{"name": "{}:{}:1.{}.{}", "downloads": {{"artifact": {})", group, name, i % 13, i % 7,
                        artifact(rng, path));
    if (i % 5 == 0) {
      libs += fmt::format(R"(, "classifiers": {{"natives-linux": {}, "natives-osx": {}, "natives-windows": {}}})",
                          artifact(rng, path + "-linux"), artifact(rng, path + "-osx"),
                          artifact(rng, path + "-windows"));
      libs += "}";
      // Appended as it stands, without fmt, so the braces here are single. The same holds for
      // "extract" and "rules".
      libs += R"(, "natives": {"linux": "natives-linux", "osx": "natives-osx", "windows": "natives-windows"})";
      libs += R"(, "extract": {"exclude": ["META-INF/"]})";
    } else {
      libs += "}";
    }
    // Independent of the test for classifiers, so the entries mix: i = 5 has only classifiers, i =
    // 3 only rules, i = 15 both, i = 1 neither.
    if (i % 3 == 0) {
      libs += R"(, "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}])";
    }
    libs += "}";
  }
  std::string game, jvm;
  for (int i = 0; i < 200; ++i) {
    if (i) game += ", ";
    // Every fourth game argument is a conditional object and the rest are plain strings, 50
    // against 150. For i = 4 the value is the array ["--o4", "${v4}"].
    game += i % 4 == 0
                ? fmt::format(R"({{"rules": [{{"action": "allow", "features": {{"f{}": true}}}}], "value": ["--o{}", "${{v{}}}"]}})",
                              i, i, i)
                : fmt::format(R"("--arg{}")", i);
    if (i) jvm += ", ";
    // Here 40 of the 200 are objects, and their "value" is a single string rather than an array,
    // so the reader meets both forms.
    jvm += i % 5 == 0 ? fmt::format(R"({{"rules": [{{"action": "allow", "os": {{"name": "osx", "arch": "x86"}}}}], "value": "-Dj{}"}})", i)
                      : fmt::format(R"("-Dk{}=${{v}}")", i);
  }
  return fmt::format(R"({{
  "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
  "arguments": {{"game": [{}], "jvm": [{}]}},
  "assetIndex": {{"id": "5", "sha1": "{}", "size": 412893, "totalSize": 622359017, "url": "https://meta.example/5.json"}},
  "assets": "5", "complianceLevel": 1, "javaVersion": {{"component": "java-runtime-gamma", "majorVersion": 17}},
  "downloads": {{"client": {}}},
  "logging": {{"client": {{"argument": "-Dlog4j.configurationFile=${{path}}", "type": "log4j2-xml"}}}},
  "libraries": [
{}
  ],
  "releaseTime": "2023-06-12T13:25:51+00:00", "time": "2023-06-12T13:25:51+00:00"
}})",
                     game, jvm, rng.hex(40), artifact(rng, "client.jar"), libs);
}

std::string asset_index(size_t objects) {
  Lcg rng{7};
  std::string body = "{\"objects\": {";
  for (size_t i = 0; i < objects; ++i) {
    if (i) body += ", ";
    // The folder repeats every 211 entries, but the variant number is i itself, which keeps the
    // keys unique. They must be: the records go into a std::map, where a repeated key would leave
    // fewer than the 4,000 entries the strict benchmark checks for.
    body += fmt::format(R"("minecraft/sounds/block/thing{}/variant_{}.ogg": {{"hash": "{}", "size": {}}})", i % 211, i,
                        rng.hex(40), rng.next() % 200'000);
  }
  return body + "}}";
}

const std::string& version_text() {
  // Generated once and kept, so generation stays out of the timed loops, and the strict and plain
  // benchmarks read the very same string.
  static const std::string text = version_document(2'000'000);
  return text;
}
const std::string& assets_text() {
  static const std::string text = asset_index(4000);
  return text;
}

void BM_VersionStrict(benchmark::State& state) {
  const std::string& text = version_text();
  for (auto _ : state) {
    auto v = zl::core::parse_version_json(text);
    if (!v.ok()) state.SkipWithError(v.error().description().c_str());
    // Makes the compiler treat the result as used, so the parse cannot be optimised away. The
    // result is destroyed within the iteration, so freeing it is timed too, here and in the other
    // three benchmarks.
    benchmark::DoNotOptimize(v);
  }
  // Total bytes over all iterations, from which the library derives a throughput; as the text is
  // the same, it compares directly with the plain parse.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_VersionNlohmann(benchmark::State& state) {
  const std::string& text = version_text();
  for (auto _ : state) {
    // Builds a generic tree holding every key and value of the text and throws on malformed input,
    // so the generated document has to be valid JSON.
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AssetIndexStrict(benchmark::State& state) {
  const std::string& text = assets_text();
  for (auto _ : state) {
    auto v = zl::json::read<bench_records::AssetIndex>(text);
    // Checking the count as well as the status makes sure the time stands for a complete read of
    // the index.
    if (!v.ok() || v->objects.size() != 4000) state.SkipWithError("asset index did not read");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AssetIndexNlohmann(benchmark::State& state) {
  const std::string& text = assets_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Each strict reader is followed by the plain parse of the same text in the same unit, so their
// ratio can be read off directly. No iteration count is fixed, which leaves it to the library and
// its minimum-time option.
BENCHMARK(BM_VersionStrict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetIndexStrict)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssetIndexNlohmann)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
