// Minisign signatures, checked with libsodium.
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of
// "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes).
// A signature file is four lines: "untrusted comment: ...", the base64 of the
// algorithm ("ED": Ed25519 over the BLAKE2b-512 digest of the file; "Ed": the
// legacy form, Ed25519 over the file itself) + key id + signature (64 bytes),
// "trusted comment: <text>", and the base64 of the global signature: Ed25519
// over the signature bytes followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace zl::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

enum class Algorithm { Prehashed, Legacy };  // "ED", "Ed"

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The key id as minisign prints it: the little-endian number in upper-case
// hex without leading zeros ("4BCD9A052B51A81A").
std::string key_id_text(const KeyId& id);

// Reads a public-key file; its key line alone is accepted too.
Result<PublicKey> parse_public_key(std::string_view file_text);
// Reads the base64 text of a public-key file (the form the update settings carry).
Result<PublicKey> decode_public_key(std::string_view base64_of_file);

Result<Signature> parse_signature(std::string_view file_text);

// Checks that `data` carries a valid signature by `key`: the key ids match,
// the signature verifies over the data, and the global signature verifies
// over the signature and the trusted comment. Returns the trusted comment.
Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view data);

// Decodes standard base64 (padding required, no white space).
Result<std::string> base64_decode(std::string_view text);

}  // namespace zl::minisign
