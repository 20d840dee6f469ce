// The build mod check over 200 jars of 1 to 20 MB (a few thousand class
// entries each, every tenth with two nested jars) beside a floor loop that
// only opens each jar with libzip and reads its "fabric.mod.json". Aim: the
// check within 1.5 times the floor. The default scale 0.1 shrinks the jars'
// bytes (not their entries) to keep a run short; scale 1 is the full size.
//
//   ZL_MODCHECK_BENCH_SCALE=1 ./build/bench/modcheck_bench
#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "commands/modcheck.hpp"
#include "core/modver/mod_folders.hpp"
#include "standin/zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using zl::standin::ZipEntry;

double scale() {
  const char* env = std::getenv("ZL_MODCHECK_BENCH_SCALE");
  return env ? std::max(0.001, std::atof(env)) : 0.1;
}

std::string random_bytes(std::mt19937_64& rng, size_t size) {
  std::string body(size, '\0');
  for (size_t k = 0; k + 8 <= size; k += 8) {
    const std::uint64_t w = rng();
    std::memcpy(body.data() + k, &w, 8);
  }
  return body;
}

struct Fixture {
  fs::path root;
  Fixture() {
    root = fs::temp_directory_path() / fmt::format("zl-modcheck-bench-{}", ::getpid());
    fs::create_directories(root / "base/mods");
    fs::create_directories(root / "build/mods");
    std::mt19937_64 rng(11);
    const std::string nested_lib = zl::standin::make_jar(zl::standin::fabric_json("nested-lib", "1.0"));
    for (int j = 0; j < 200; ++j) {
      const std::string id = fmt::format("mod{:03}", j);
      std::string members = R"("depends": {"fabricloader": ">=0.14", "minecraft": "1.20.x", "java": ">=17"})";
      std::vector<zl::standin::NestedJar> nested;
      if (j % 10 == 0) {
        members += R"(, "jars": [{"file": "META-INF/jars/a.jar"}, {"file": "META-INF/jars/b.jar"}])";
        nested = {{"META-INF/jars/a.jar", nested_lib}, {"META-INF/jars/b.jar", nested_lib}};
      }
      std::vector<ZipEntry> classes;
      const size_t entries = 1000 + rng() % 3000;
      const size_t total = static_cast<size_t>((1 + rng() % 20) * 1024.0 * 1024.0 * scale());
      for (size_t e = 0; e < entries; ++e) {
        ZipEntry c = ZipEntry::file(fmt::format("com/example/{}/pkg{}/Class{}.class", id, e % 40, e),
                                    random_bytes(rng, std::max<size_t>(64, total / entries)));
        c.compress = false;  // random bytes do not shrink; storing keeps the fixture quick to make
        classes.push_back(std::move(c));
      }
      std::ofstream(root / "build/mods" / (id + ".jar"), std::ios::binary)
          << zl::standin::make_jar(zl::standin::fabric_json(id, "1.0." + std::to_string(j), members), classes, nested);
    }
    std::ofstream(root / "base/mods/api.jar", std::ios::binary)
        << zl::standin::make_jar(zl::standin::fabric_json("fabric-api", "0.92.0"));
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CheckBuildMods(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto result = zl::commands::check_build_mods((f.root / "base").string(), (f.root / "build").string(), "1.20.1",
                                                 "0.15.11");
    if (!result.ok() || result->compatible.size() != 200) return state.SkipWithError("the check did not accept 200 jars");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckBuildMods)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: open each jar and read its metadata entry, nothing else.
void BM_OpenAndReadMetadataFloor(benchmark::State& state) {
  Fixture& f = fixture();
  const auto jars = zl::core::modver::list_jars(f.root / "build/mods");
  std::string buffer(64 * 1024, '\0');
  for (auto _ : state) {
    size_t read = 0;
    for (const auto& jar : jars) {
      int error = 0;
      zip_t* za = zip_open(jar.c_str(), ZIP_RDONLY, &error);
      if (!za) return state.SkipWithError("zip_open");
      if (zip_file_t* file = zip_fopen(za, "fabric.mod.json", 0)) {
        for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;) read += static_cast<size_t>(n);
        zip_fclose(file);
      }
      zip_discard(za);
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_OpenAndReadMetadataFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
