// The floors of the download benchmarks: the same work the launcher does
// (fetch every file, then check its digest) done the fastest way the usual
// command-line tools allow. One curl process spends its time on the CPU, so
// the list is split over several curl processes that share the launcher's
// number of transfers; each checks its own files with `openssl dgst` (which,
// like the launcher, uses the SHA instructions; sha1sum and sha256sum do not)
// as soon as its transfers end. Everything but the run itself (writing the
// lists, clearing the previous output) happens before it, outside the timing.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zl::bench {

struct FloorFile {
  std::string url;
  std::string digest;  // lower-case hexadecimal
  std::string target;  // relative to the output folder
};

// How many curl processes share `parallel` transfers: four when they divide
// evenly, else three, else one.
inline size_t floor_processes(size_t parallel) {
  if (parallel >= 4 && parallel % 4 == 0) return 4;
  if (parallel >= 3 && parallel % 3 == 0) return 3;
  return 1;
}

class DownloadFloor {
 public:
  // `digest` is "sha1" or "sha256"; `curl_options` adds to every curl (for
  // example --cacert). The lists are written next to `out`.
  DownloadFloor(std::vector<FloorFile> files, std::filesystem::path out, size_t parallel, std::string digest,
                std::string curl_options = {})
      : files_(std::move(files)), out_(std::move(out)) {
    for (auto& f : files_) {
      for (auto& c : f.digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t processes = floor_processes(parallel);
    std::vector<std::ofstream> configs, lists;
    std::string script;
    for (size_t p = 0; p < processes; ++p) {
      const std::string base = fmt::format("{}.floor-{}", out_.string(), p);
      configs.emplace_back(base + ".curl");
      lists.emplace_back(base + ".list");
      sums_.push_back(base + ".sums");
      script += fmt::format(
          "(curl --parallel --parallel-max {} --create-dirs --fail --silent --show-error --no-progress-meter {} "
          "--config '{}.curl' && cd '{}' && xargs -a '{}.list' -d '\\n' openssl dgst -{} -r > '{}.sums') & p{}=$!\n",
          parallel / processes, curl_options, base, out_.string(), base, digest, base, p);
    }
    script += "status=0\n";
    for (size_t p = 0; p < processes; ++p) script += fmt::format("wait $p{} || status=1\n", p);
    script += "exit $status\n";
    for (size_t i = 0; i < files_.size(); ++i) {
      const auto& f = files_[i];
      configs[i % processes] << "url = \"" << f.url << "\"\noutput = \"" << (out_ / f.target).string() << "\"\n";
      lists[i % processes] << f.target << "\n";
    }
    script_ = out_.string() + ".floor.sh";
    std::ofstream(script_) << script;
  }

  // Removes the previous run's output: before the timed part.
  void clear() const {
    std::error_code ec;
    std::filesystem::remove_all(out_, ec);
    std::filesystem::create_directories(out_, ec);
  }

  // Fetches and checks every file; true when all arrived with their digests.
  bool run() const {
    if (std::system(fmt::format("sh '{}'", script_).c_str()) != 0) return false;
    std::map<std::string, std::string> seen;  // target -> digest
    for (const auto& sums : sums_) {
      std::ifstream in(sums);
      for (std::string line; std::getline(in, line);) {
        const size_t gap = line.find(" *");
        if (gap != std::string::npos) seen[line.substr(gap + 2)] = line.substr(0, gap);
      }
    }
    for (const auto& f : files_) {
      auto it = seen.find(f.target);
      if (it == seen.end() || it->second != f.digest) return false;
    }
    return true;
  }

 private:
  std::vector<FloorFile> files_;
  std::filesystem::path out_;
  std::vector<std::string> sums_;
  std::string script_;
};

}  // namespace zl::bench
