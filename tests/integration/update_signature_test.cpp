// Minisign verification against signatures made by Debian's minisign tool
// with a key pair made for this run.
#include "core/update/minisign.hpp"

#include <gtest/gtest.h>

#include "config/updater.hpp"
#include "standin/update_server.hpp"
#include "support/temp_dir.hpp"

namespace zl::minisign {
namespace {

// Splits at line feeds. A final line feed adds no empty line: "a\nb\n" gives "a" and "b". A
// carriage return stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // Without a line feed, end is npos and the length becomes huge; substr cuts it down to the
    // rest of the text.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Puts a line feed after each line, the last one included, so it restores a text that lines_of
// split if that text ended in one.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The two key pairs are made once for the whole suite and shared by its tests, each pair in a
// folder of its own. They are static because the suite's set-up runs before any fixture object
// exists. Tests must treat them as read-only.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    std::filesystem::create_directory(dir_->path() / "a");
    std::filesystem::create_directory(dir_->path() / "b");
    key_ = new standin::SigningKey(standin::make_signing_key(dir_->path() / "a"));
    other_ = new standin::SigningKey(standin::make_signing_key(dir_->path() / "b"));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
    delete dir_;
  }
  static PublicKey public_key() {
    auto k = decode_public_key(key_->public_key_base64());
    // An ASSERT would not compile here, since it returns without a value and this function has to
    // return a key.
    EXPECT_TRUE(k.ok()) << k.error().display();
    return *k;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline standin::SigningKey* key_ = nullptr;
  static inline standin::SigningKey* other_ = nullptr;
};

// The length is passed explicitly because the text contains a zero byte, at which the constructor
// without a length would stop. The long tail gives the package enough bytes for one to be changed
// far from the start.
const std::string kPackage = std::string("\x1f\x8b launcher bytes \0 with a zero", 30) + std::string(70'000, 'z');

TEST_F(SignatureTest, BothAlgorithmsVerifyAndGiveTheTrustedComment) {
  for (const bool legacy : {false, true}) {
    const std::string sig = standin::sign(*key_, kPackage, "timestamp:1 file:zarvo-launcher.tar.gz", legacy);
    // Two base64 characters cover 12 bits: the whole "E" and the upper half of the second letter.
    // For "d" (0x64) that ends in "W", for "D" (0x44) in "U".
    EXPECT_EQ(lines_of(sig)[1].substr(0, 2), legacy ? "RW" : "RU");  // "Ed" / "ED" in base64
    auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->algorithm, legacy ? Algorithm::Legacy : Algorithm::Prehashed);
    auto comment = verify(public_key(), sig, kPackage);
    ASSERT_TRUE(comment.ok()) << comment.error().display();
    EXPECT_EQ(*comment, "timestamp:1 file:zarvo-launcher.tar.gz");
  }
}

TEST_F(SignatureTest, AnythingAlteredIsRefused) {
  const std::string sig = standin::sign(*key_, kPackage, "release 1.0.29");
  const auto lines = lines_of(sig);
  const std::string key_id = key_id_text(public_key().key_id);

  // The signature line with its key id changed (the signature bytes themselves intact).
  auto raw = base64_decode(lines[1]);
  ASSERT_TRUE(raw.ok());
  // The decoded signature line holds two bytes of algorithm, then eight of key id, then the
  // signature bytes. The edits below pick their offsets from this layout.
  std::string other_id = *raw;
  // Byte 2 is the first byte of the key id; one flipped bit is enough to name another key.
  other_id[2] = static_cast<char>(other_id[2] ^ 0x01);
  auto with_other_id = lines;
  with_other_id[1] = standin::base64_encode(other_id);
  KeyId altered_id{};
  // Copies bytes 2 to 9, the altered key id, so the expected message can print it.
  std::copy(other_id.begin() + 2, other_id.begin() + 10, altered_id.begin());

  auto altered_comment = lines;
  // The package signature does not cover this line. The global signature on the fourth line does,
  // so changing the comment must fail there.
  altered_comment[2] = "trusted comment: release 9.9.9";
  auto altered_global = lines;
  auto global = *base64_decode(lines[3]);
  global[0] = static_cast<char>(global[0] ^ 0x80);
  altered_global[3] = standin::base64_encode(global);
  auto altered_signature = lines;
  std::string sig_bytes = *raw;
  // Byte 20 lies past the key id, which ends at byte 9. The id therefore still matches, and the
  // failure has to come from checking the signature itself.
  sig_bytes[20] = static_cast<char>(sig_bytes[20] ^ 0x04);
  altered_signature[1] = standin::base64_encode(sig_bytes);

  std::string tampered = kPackage;
  tampered[40'000] = static_cast<char>(tampered[40'000] ^ 0x01);
  const std::string other_sig = standin::sign(*other_, kPackage, "release 1.0.29");
  const auto other_key = decode_public_key(other_->public_key_base64());
  ASSERT_TRUE(other_key.ok());

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // Each case spoils one thing and expects the exact message. A foreign key id is reported as
  // such, with both ids, even where the signature bytes are intact, so the id is compared before a
  // signature mismatch is reported. The malformed cases each keep the other lines valid, so the
  // message belongs to the one part that was changed.
  const Case cases[] = {
      {"one byte of the package", sig, tampered, "the update package does not match its signature"},
      {"a truncated package", sig, kPackage.substr(0, kPackage.size() - 1),
       "the update package does not match its signature"},
      {"signed by another key", other_sig, kPackage,
       "the update is signed with key " + key_id_text(other_key->key_id) + ", not with the update key " + key_id},
      {"another key id", joined(with_other_id), kPackage,
       "the update is signed with key " + key_id_text(altered_id) + ", not with the update key " + key_id},
      {"the trusted comment", joined(altered_comment), kPackage,
       "the trusted comment of the update signature does not match its signature"},
      {"the global signature", joined(altered_global), kPackage,
       "the trusted comment of the update signature does not match its signature"},
      {"the signature", joined(altered_signature), kPackage, "the update package does not match its signature"},
      {"three lines", joined({lines[0], lines[1], lines[2]}), kPackage,
       "the update signature is not a minisign signature: expected four lines"},
      {"no untrusted comment", joined({"comment: x", lines[1], lines[2], lines[3]}), kPackage,
       "the update signature is not a minisign signature: the first line is not an untrusted comment"},
      {"no trusted comment", joined({lines[0], lines[1], "release 1.0.29", lines[3]}), kPackage,
       "the update signature is not a minisign signature: the third line is not a trusted comment"},
      {"not base64", joined({lines[0], "!!!!", lines[2], lines[3]}), kPackage,
       "the update signature is not a minisign signature: the signature line is malformed"},
      {"unknown algorithm", joined({lines[0], standin::base64_encode("Xx" + raw->substr(2)), lines[2], lines[3]}),
       kPackage, "the update signature is not a minisign signature: unsupported signature algorithm"},
      {"empty", "", kPackage, "the update signature is not a minisign signature: expected four lines"},
  };
  for (const auto& c : cases) {
    auto result = verify(public_key(), c.signature, c.data);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().display(), c.error) << c.name;
  }
  // The untouched signature still verifies, and Windows line ends are read too.
  EXPECT_TRUE(verify(public_key(), sig, kPackage).ok());
  // Each line gets a carriage return before its line feed. The reader has to drop it, or the
  // base64 lines and the signed trusted comment would no longer match.
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(verify(public_key(), crlf, kPackage).ok());
}

TEST_F(SignatureTest, PublicKeysAreReadFromTheFileOrItsBase64) {
  // The same key is read in three forms: the full two-line text, the key line alone, and the
  // base64 of the full text, which is the form the setting uses.
  const std::string file = key_->public_key_text();
  auto from_file = parse_public_key(file);
  auto from_line = parse_public_key(lines_of(file)[1]);
  auto from_base64 = decode_public_key(key_->public_key_base64());
  ASSERT_TRUE(from_file.ok() && from_line.ok() && from_base64.ok());
  EXPECT_EQ(from_file->key, from_base64->key);
  EXPECT_EQ(from_line->key_id, from_base64->key_id);
  // minisign names the key id in the comment line the same way.
  EXPECT_EQ(lines_of(file)[0], "untrusted comment: minisign public key " + key_id_text(from_file->key_id));
  // The key line is 42 bytes in base64; the comment line is as long as the key id's digits, which drop
  // leading zeros, so only the key line has a fixed length.
  EXPECT_EQ(lines_of(file)[1].size(), 56u);

  // Each entry passes the checks before the one it fails. "Ed12345678" has the right first letters
  // but only 10 bytes. "ED" plus 40 bytes has the right length, but "ED" marks a prehashed
  // signature and is not accepted for a key.
  const std::pair<std::string, std::string> bad[] = {
      {"not base64 at all", "the update public key is not a minisign public key: the setting is not base64"},
      {standin::base64_encode("a\nb\nc\n"),
       "the update public key is not a minisign public key: expected a comment line and a key line"},
      {standin::base64_encode("untrusted comment: k\n" + standin::base64_encode("Ed12345678") + "\n"),
       "the update public key is not a minisign public key: the key is 10 bytes, not 42"},
      {standin::base64_encode("untrusted comment: k\n" + standin::base64_encode("ED" + std::string(40, 'k')) + "\n"),
       "the update public key is not a minisign public key: the key is not an Ed25519 key"},
  };
  for (const auto& [text, error] : bad) {
    auto k = decode_public_key(text);
    ASSERT_FALSE(k.ok()) << text;
    EXPECT_EQ(k.error().display(), error);
  }
}

TEST(UpdateKeyTest, KeyIdsReadAsMinisignPrintsThem) {
  // The id is printed from its last byte to its first, so 0x4B comes first and 0x1A last.
  EXPECT_EQ(key_id_text({0x1A, 0xA8, 0x51, 0x2B, 0x05, 0x9A, 0xCD, 0x4B}), "4BCD9A052B51A81A");
  // The last byte, 0x0F, prints first and loses its leading zero, which leaves 15 digits. The zero
  // of 0x09 stands inside the number and is kept.
  EXPECT_EQ(key_id_text({0x4E, 0x75, 0x7F, 0x6C, 0x76, 0x8C, 0x09, 0x0F}), "F098C766C7F754E");
  EXPECT_EQ(key_id_text({}), "0");
}

TEST(UpdateKeyTest, TheCompiledInKeyIsAMinisignPublicKey) {
  auto key = decode_public_key(config::kUpdatePublicKey);
  ASSERT_TRUE(key.ok()) << key.error().display();
  // Ties the built-in key to one fixed id. Replacing the key in the configuration means changing
  // this id too, so a swap cannot go unnoticed.
  EXPECT_EQ(key_id_text(key->key_id), "4BCD9A052B51A81A");
}

}  // namespace
}  // namespace zl::minisign
