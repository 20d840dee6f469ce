// A throw-away TLS identity for the stand-in: a self-signed certificate for
// 127.0.0.1 made at test time (nothing secret is committed).
#pragma once

#include <filesystem>

namespace zl::standin {

struct TlsFiles {
  std::filesystem::path certificate;  // PEM; also the CA file a client trusts
  std::filesystem::path private_key;  // PEM
};

// Writes "standin-cert.pem" and "standin-key.pem" into `dir`.
TlsFiles make_self_signed(const std::filesystem::path& dir);

}  // namespace zl::standin
