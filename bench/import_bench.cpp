// The build archive import beside its floor, the faster of four `unzip`
// processes sharing the entries and Python's `zipfile` (one `unzip` is twice
// as slow as either): one archive of big jars (incompressible, as jars mostly
// are) and many small config files, unpacked into an empty folder. At scale 1
// the archive holds about 500 MB (40 jars of 10 MB and 5,000 files of 20 KB);
// the default scale 0.2 keeps a run short. Aim: the import within the floor.
//
//   ZL_IMPORT_BENCH_SCALE=1 ./build/bench/import_bench
#include <benchmark/benchmark.h>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "core/modver/build_import.hpp"

namespace {

namespace fs = std::filesystem;

double scale() {
  const char* env = std::getenv("ZL_IMPORT_BENCH_SCALE");
  return env ? std::max(0.001, std::atof(env)) : 0.2;
}

struct Fixture {
  fs::path root;
  fs::path archive;
  std::uint64_t bytes = 0;

  Fixture() {
    root = fs::temp_directory_path() / fmt::format("zl-import-bench-{}", ::getpid());
    fs::create_directories(root);
    archive = root / "build.zip";
    std::mt19937_64 rng(7);
    std::vector<std::string> bodies;  // libzip reads them at zip_close
    const int jars = std::max(1, static_cast<int>(40 * scale()));
    const int small = std::max(1, static_cast<int>(5000 * scale()));
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) throw std::runtime_error("zip_open");
    bodies.reserve(static_cast<size_t>(jars + small));
    auto add = [&](const std::string& name, std::string body, bool compress) {
      bytes += body.size();
      bodies.push_back(std::move(body));
      zip_source_t* src = zip_source_buffer(za, bodies.back().data(), bodies.back().size(), 0);
      const zip_int64_t i = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
      if (i < 0) throw std::runtime_error("zip_file_add");
      if (!compress) zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    };
    for (int j = 0; j < jars; ++j) {
      std::string body(10 * 1024 * 1024, '\0');
      for (size_t k = 0; k + 8 <= body.size(); k += 8) {
        const std::uint64_t w = rng();
        std::memcpy(body.data() + k, &w, 8);
      }
      add(fmt::format("Pack/mods/mod-{:03}.jar", j), std::move(body), false);
    }
    for (int f = 0; f < small; ++f) {
      std::string body;
      while (body.size() < 20 * 1024) body += fmt::format("option.{} = {}\n", body.size(), rng() % 1000);
      add(fmt::format("Pack/config/group-{:02}/file-{:04}.toml", f % 50, f), std::move(body), true);
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close");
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

template <typename Unpack>
void run(benchmark::State& state, Unpack unpack) {
  Fixture& f = fixture();
  const fs::path dest = f.root / "dest";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
    unpack(f, dest);
    if (state.error_occurred()) return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}

void BM_ImportBuildZip(benchmark::State& state) {
  run(state, [&](Fixture& f, const fs::path& dest) {
    auto files = zl::core::extract_build_zip(f.archive, dest);
    if (!files.ok()) return state.SkipWithError(files.error().display().c_str());
    state.counters["files"] = static_cast<double>(*files);
  });
}
BENCHMARK(BM_ImportBuildZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Four unzip processes, each unpacking every fourth entry (listed before the timing).
void BM_UnzipFourWide(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path names = f.root / "names";
  // Every entry's folder, made first (part of the timed work): unzips racing
  // to create the same folder lose files.
  if (std::system(fmt::format("cd '{0}' && unzip -Z1 '{1}' | grep -v '/$' | tee '{2}' | split -n r/4 - '{2}-' && "
                              "sed -n 's|/[^/]*$||p' '{2}' | sort -u | sed 's|^|dest/|' > '{2}.folders'",
                              f.root.string(), f.archive.string(), names.string())
                      .c_str()) != 0) {
    return state.SkipWithError("unzip -Z1 failed");
  }
  std::string command =
      fmt::format("cd '{}' && xargs -a '{}.folders' -d '\\n' mkdir -p dest || exit 1\n", f.root.string(), names.string());
  for (const char* part : {"aa", "ab", "ac", "ad"}) {
    command += fmt::format("xargs -a '{}-{}' -d '\\n' unzip -q -o '{}' -d dest & p{}=$!\n", names.string(), part,
                           f.archive.string(), part);
  }
  command += "wait $paa && wait $pab && wait $pac && wait $pad";
  run(state, [&](Fixture&, const fs::path&) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  });
}
BENCHMARK(BM_UnzipFourWide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PythonZipfile(benchmark::State& state) {
  run(state, [&](Fixture& f, const fs::path& dest) {
    const std::string command = fmt::format(
        "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '{}' '{}'",
        f.archive.string(), dest.string());
    if (std::system(command.c_str()) != 0) state.SkipWithError("python3 zipfile failed");
  });
}
BENCHMARK(BM_PythonZipfile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
