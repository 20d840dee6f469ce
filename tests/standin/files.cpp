/*
 * Builds files in memory from a seeded generator, with their digests worked out up front, and
 * hands the same shared bodies to the server.
 */
#include "standin/files.hpp"

#include <random>

#include <fmt/format.h>

#include "platform/digests.hpp"

namespace zl::standin {

std::vector<FixtureFile> generate_files(const std::string& prefix, size_t count, size_t min_size,
                                        size_t max_size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<size_t> size_of(min_size, max_size);
  std::vector<FixtureFile> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string body(size_of(rng), '\0');
    // Each 64-bit word fills up to eight bytes, lowest byte first. A 10-byte body takes two words
    // and uses two bytes of the second.
    for (size_t j = 0; j < body.size(); j += 8) {
      const std::uint64_t word = rng();
      for (size_t k = 0; k < 8 && j + k < body.size(); ++k) body[j + k] = static_cast<char>(word >> (8 * k));
    }
    FixtureFile f;
    f.path = fmt::format("{}/{:04}.bin", prefix, i);
    // Both digests must be taken before the body is moved into its shared pointer below.
    f.sha1 = hash::sha1_hex(body);
    f.sha256 = hash::sha256_hex(body);
    f.body = std::make_shared<const std::string>(std::move(body));
    out.push_back(std::move(f));
  }
  return out;
}

void serve_files(Server& server, const std::vector<FixtureFile>& files) {
  for (const auto& f : files) server.serve(f.path, f.body);
}

}  // namespace zl::standin
