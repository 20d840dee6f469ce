/*
 * Parses minisign public keys and signature files and checks data against them with libsodium.
 * Both parsers split the text into lines, decode the base64 ones and compare the decoded size with
 * the expected one before copying fields from fixed offsets. verify parses the signature file,
 * compares key ids, checks the signature over the data and then the global signature over the
 * trusted comment. The comment is returned only after both signatures hold, so callers should take
 * it from verify, not from parse_signature.
 */
#include "core/update/minisign.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace zl::minisign {

namespace {

// The trailing space belongs to the prefix; a comment line without it is refused.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Algorithm, key id, then key or signature. The copies from offsets 2 and 10 in the parsers rely
// on this layout.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;

// A signature file holds four short lines; anything far larger is not one.
constexpr size_t kMaxSignatureFileBytes = 8192;

// May run any number of times: sodium_init returns 1 when the library is already set up, and only
// a negative result is a failure.
Status sodium_ready() {
  if (sodium_init() < 0) return LauncherError::message("libsodium could not be initialised");
  return ok_status();
}

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, but a blank line does count.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

LauncherError bad_signature(std::string_view why) {
  return LauncherError::message(fmt::format("the update signature is not a minisign signature: {}", why));
}

LauncherError bad_key(std::string_view why) {
  return LauncherError::message(fmt::format("the update public key is not a minisign public key: {}", why));
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  ZL_CHECK(sodium_ready());
  // An upper bound, trimmed after decoding: a 56-character key line gets 45 bytes and uses 42. The
  // extra 3 cover a length that is not a multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium may stop at a foreign character and still report success, so
  // `end` must also have reached the end of the text. The null ignore list means that white space
  // is not skipped.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return LauncherError::message("invalid base64 text");
  }
  out.resize(written);
  return out;
}

std::string key_id_text(const KeyId& id) {
  uint64_t n = 0;
  // Goes from the last byte to the first, as the id is little-endian: 1A A8 51 2B 05 9A CD 4B
  // becomes 4BCD9A052B51A81A.
  for (size_t i = id.size(); i-- > 0;) n = (n << 8) | id[i];
  return fmt::format("{:X}", n);
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  std::string_view key_line;
  // Unlike in parse_signature, trailing blank lines are not dropped, so a key followed by an empty
  // line is refused.
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && starts_with(lines[0], kUntrustedPrefix)) {
    key_line = lines[1];
  } else {
    return bad_key("expected a comment line and a key line");
  }
  auto decoded = base64_decode(key_line);
  if (!decoded) return bad_key("the key line is not base64");
  if (decoded->size() != kPublicKeyBytes) return bad_key(fmt::format("the key is {} bytes, not 42", decoded->size()));
  if (decoded->compare(0, 2, "Ed") != 0) return bad_key("the key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), decoded->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), decoded->data() + 10, key.key.size());
  return key;
}

// Two layers of base64: the setting decodes to the file's text, whose key line is base64 again.
Result<PublicKey> decode_public_key(std::string_view base64_of_file) {
  auto file = base64_decode(base64_of_file);
  if (!file) return bad_key("the setting is not base64");
  return parse_public_key(*file);
}

Result<Signature> parse_signature(std::string_view file_text) {
  if (file_text.size() > kMaxSignatureFileBytes) return bad_signature("it is too long");
  auto lines = split_lines(file_text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Blank lines at the end are already gone; one between the others still counts and fails here.
  if (lines.size() != 4) return bad_signature("expected four lines");
  if (!starts_with(lines[0], kUntrustedPrefix)) return bad_signature("the first line is not an untrusted comment");
  if (!starts_with(lines[2], kTrustedPrefix)) return bad_signature("the third line is not a trusted comment");

  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != kSignatureBytes) return bad_signature("the signature line is malformed");
  Signature out;
  // The two tags differ only in the case of the second letter, and the choice decides what verify
  // checks the signature against.
  if (sig->compare(0, 2, "ED") == 0) {
    out.algorithm = Algorithm::Prehashed;
  } else if (sig->compare(0, 2, "Ed") == 0) {
    out.algorithm = Algorithm::Legacy;
  } else {
    return bad_signature("unsupported signature algorithm");
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, out.key_id.size());
  std::memcpy(out.signature.data(), sig->data() + 10, out.signature.size());
  // Copied because the lines are views into the caller's text. Exactly the text after the prefix
  // is kept, since that is what the global signature covers.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  auto global = base64_decode(lines[3]);
  // This line is a bare 64-byte signature, with no algorithm or key id in front.
  if (!global || global->size() != out.global_signature.size()) {
    return bad_signature("the global signature line is malformed");
  }
  std::memcpy(out.global_signature.data(), global->data(), out.global_signature.size());
  return out;
}

Result<std::string> verify(const PublicKey& key, std::string_view signature_file, std::string_view data) {
  ZL_CHECK(sodium_ready());
  ZL_TRY(const Signature sig, parse_signature(signature_file));
  // The id is only a label that gives a wrong key a clearer message; the proof is in the signature
  // checks below.
  if (sig.key_id != key.key_id) {
    return LauncherError::message(fmt::format("the update is signed with key {}, not with the update key {}",
                                              key_id_text(sig.key_id), key_id_text(key.key_id)));
  }

  int rc = 0;
  if (sig.algorithm == Algorithm::Prehashed) {
    // The signature was made over the full 64-byte digest, so a shorter one would never verify.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return LauncherError::message("the update package does not match its signature");

  // The trusted comment is covered by its own signature, made over the file's one.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  // Signature bytes first, then the comment: "v1" makes 66 signed bytes. This ties the comment to
  // this signature, so one taken from another file fails.
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return LauncherError::message("the trusted comment of the update signature does not match its signature");
  }
  return sig.trusted_comment;
}

}  // namespace zl::minisign
