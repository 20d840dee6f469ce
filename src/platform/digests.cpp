/*
 * Computes SHA-1 or SHA-256 through OpenSSL and returns hexadecimal text, for bytes in memory or
 * for a file read block by block. Both paths drive one Hasher: construct it, feed it with update,
 * then call finish_hex once. The file path examines the open descriptor before reading, so the
 * file that was checked is the file that gets hashed. digest_matches compares such text with an
 * expected value.
 */
#include "platform/digests.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include <openssl/evp.h>

#include "text.hpp"

namespace zl::hash {

struct Hasher::Context {
  // Stays null if EVP_MD_CTX_new fails; EVP_MD_CTX_free accepts null, so the throwing constructor
  // can still destroy this.
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Hasher::Hasher(Algorithm algorithm) : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  const EVP_MD* md = algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha256();
  // Only allocation can make these fail.
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, md, nullptr) != 1) throw std::bad_alloc();
}

// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Hasher::finish_hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out, &len);
  return to_hex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string hex_digest(Algorithm algorithm, std::string_view bytes) {
  Hasher h(algorithm);
  h.update(bytes);
  return h.finish_hex();
}

Result<std::string> file_hex_digest(Algorithm algorithm, const std::filesystem::path& path, size_t block_bytes) {
  // O_NONBLOCK: a FIFO put in the file's place must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LauncherError::from_errno(errno);
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    // Picked before close, which may overwrite errno. A folder gives EISDIR, other kinds such as a
    // FIFO give EINVAL.
    const int err = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return LauncherError::from_errno(err);
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Hasher h(algorithm);
  // A block size of 0 becomes 1, because a zero-byte read returns 0 and would look like the end of
  // the file.
  std::vector<char> buffer(std::max<size_t>(block_bytes, 1));
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return LauncherError::from_errno(err);
    }
    h.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return h.finish_hex();
}

bool digest_matches(std::string_view expected, std::string_view computed_hex) {
  const std::string_view want = trim_unicode(expected);
  if (want.size() != computed_hex.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(want[i]) != lower(computed_hex[i])) return false;
  }
  return true;
}

}  // namespace zl::hash
