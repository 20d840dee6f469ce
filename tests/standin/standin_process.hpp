// The zl-standin program run as a child process: started on a fixture tree,
// ready once it has printed its origin, ended by closing its standard input.
// Tests, benchmarks and window tests share it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zl::standin {

struct StandinCounts {
  size_t requests = 0;
  size_t connections = 0;
};

class StandinProcess {
 public:
  // Runs `program --fixtures dir --endpoints-out endpoints_file` (plus
  // `extra` arguments) and waits for its "ready" line. Throws when it does not start.
  StandinProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
                 const std::filesystem::path& endpoints_file, const std::vector<std::string>& extra = {});
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  const std::string& origin() const { return origin_; }
  // The requests and connections it has seen so far (the question itself not counted).
  StandinCounts counts() const;
  // Forgets the requests and connections seen so far.
  void clear_counts() const;
  // Closes its input and waits for it; returns its exit status.
  int stop();

 private:
  pid_t pid_ = -1;
  int in_ = -1;   // its standard input
  int out_ = -1;  // its standard output
  std::string origin_;
};

// `program --generate dir` plus `extra`; throws when it fails.
void generate_fixtures(const std::filesystem::path& program, const std::filesystem::path& dir,
                       const std::vector<std::string>& extra = {});

}  // namespace zl::standin
