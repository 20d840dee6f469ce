/*
 * Makes a P-256 key and a certificate signed with that same key, then writes both as PEM files.
 * The certificate is filled in completely before it is signed, because the signature covers its
 * fields and extensions. Any step checked by require throws with a short reason.
 */
#include "standin/tls.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace zl::standin {

namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("stand-in certificate: ") + what);
}

void write_pem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  require(f != nullptr, "cannot create a PEM file");
  require(write(f.get()) == 1, "cannot write a PEM file");
}

}  // namespace

TlsFiles make_self_signed(const std::filesystem::path& dir) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  require(key != nullptr, "key generation failed");
  std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), &X509_free);
  require(cert != nullptr, "X509_new failed");
  // The stored number is one below the version, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from an hour ago, which tolerates small clock differences, until 7 * 24 * 3600 = 604,800
  // seconds, or seven days, from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients match the address against the alternative names, and CA:TRUE lets the certificate act
  // as its own trust root.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "extension failed");
    X509_add_ext(cert.get(), ext, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing failed");

  TlsFiles files{dir / "standin-cert.pem", dir / "standin-key.pem"};
  write_pem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
  write_pem(files.private_key, [&](FILE* f) {
    // No cipher is given, so the key is written unencrypted and loads without a password.
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return files;
}

}  // namespace zl::standin
