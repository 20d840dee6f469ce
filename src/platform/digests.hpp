// SHA-1 and SHA-256 digests of bytes and files, fed in pieces as data
// streams in (OpenSSL EVP, hardware-accelerated where the CPU allows).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::hash {

enum class Algorithm { Sha1, Sha256 };

// A digest in progress. Owns its OpenSSL context; move-only.
class Hasher {
 public:
  explicit Hasher(Algorithm algorithm);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest as lower-case hexadecimal. The hasher is spent afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

std::string hex_digest(Algorithm algorithm, std::string_view bytes);
inline std::string sha1_hex(std::string_view bytes) { return hex_digest(Algorithm::Sha1, bytes); }
inline std::string sha256_hex(std::string_view bytes) { return hex_digest(Algorithm::Sha256, bytes); }

inline constexpr size_t kFileBlockBytes = 256 * 1024;

// Reads the file in blocks of at most `block_bytes`; never holds it whole in
// memory. Anything but a regular file is refused without waiting on it.
Result<std::string> file_hex_digest(Algorithm algorithm, const std::filesystem::path& path,
                                    size_t block_bytes = kFileBlockBytes);
inline Result<std::string> file_sha1_hex(const std::filesystem::path& p) { return file_hex_digest(Algorithm::Sha1, p); }
inline Result<std::string> file_sha256_hex(const std::filesystem::path& p) {
  return file_hex_digest(Algorithm::Sha256, p);
}

// The comparison rule for an expected digest text: surrounding white space of
// the expected text is ignored, the lengths must match, and letters compare
// without regard to ASCII case.
bool digest_matches(std::string_view expected, std::string_view computed_hex);

}  // namespace zl::hash
