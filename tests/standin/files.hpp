// The file-server role of the stand-in: a generated tree of files with
// known digests, served from memory by a `Server`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/server.hpp"

namespace zl::standin {

struct FixtureFile {
  std::string path;  // URL path, e.g. "/files/0007.bin"
  std::shared_ptr<const std::string> body;
  std::string sha1;
  std::string sha256;
};

// `count` files named "{prefix}/{index}.bin" with pseudo-random bodies of
// `min_size`..`max_size` bytes; the same seed gives the same tree.
std::vector<FixtureFile> generate_files(const std::string& prefix, size_t count, size_t min_size,
                                        size_t max_size, std::uint64_t seed);

// Serves every file at its path.
void serve_files(Server& server, const std::vector<FixtureFile>& files);

}  // namespace zl::standin
