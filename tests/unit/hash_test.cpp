/*
 * Checks SHA-1 and SHA-256 against the standard digests of the empty input and "abc", then uses
 * the one-shot functions as the reference for streamed data and for files. The comparison of an
 * expected digest with a computed one is tested apart, on text variants of a single digest.
 */
#include "platform/digests.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace zl {
namespace {

using hash::Algorithm;

TEST(HashTest, KnownDigestsOfBytes) {
  EXPECT_EQ(hash::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hash::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hash::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashTest, StreamingInPiecesEqualsOneShot) {
  std::string data;
  for (int i = 0; i < 100'000; ++i) data += static_cast<char>(i * 31 + 7);
  for (auto alg : {Algorithm::Sha1, Algorithm::Sha256}) {
    hash::Hasher h(alg);
    // 4093 is 61 more than a multiple of 64, the block size of both algorithms, so no piece here
    // ends on a block boundary and the hasher must carry a partial block into the next update.
    // substr cuts the last piece to 1768 bytes.
    for (size_t at = 0; at < data.size(); at += 4093) h.update(std::string_view(data).substr(at, 4093));
    EXPECT_EQ(h.finish_hex(), hash::hex_digest(alg, data));
  }
}

TEST(HashTest, FileDigestsReadTheWholeFile) {
  testing::TempDir dir;
  std::string data(3 * 1024 * 1024 + 17, 'x');  // several read blocks and a short tail
  data[12345] = 'y';
  testing::write_file(dir / "f.bin", data);
  EXPECT_EQ(*hash::file_sha1_hex(dir / "f.bin"), hash::sha1_hex(data));
  EXPECT_EQ(*hash::file_sha256_hex(dir / "f.bin"), hash::sha256_hex(data));

  auto missing = hash::file_sha1_hex(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), LauncherError::Kind::Io);
  EXPECT_NE(missing.error().display().find("No such file"), std::string::npos);
}

// Letter case and surrounding white space are forgiven, but a blank inside, 39 or 41 digits, or an
// empty expectation is a mismatch.
TEST(HashTest, ExpectedDigestComparison) {
  const std::string abc = hash::sha1_hex("abc");
  struct Case {
    std::string expected;
    bool matches;
  } cases[] = {
      {abc, true},
      {"A9993E364706816ABA3E25717850C26C9CD0D89D", true},
      {"  " + abc + "\n", true},
      {"\t" + abc + " \r\n", true},
      {abc.substr(0, 39), false},
      {abc + "0", false},
      {"b9993e364706816aba3e25717850c26c9cd0d89d", false},
      {"", false},
      {"a9993e36 4706816aba3e25717850c26c9cd0d89d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hash::digest_matches(c.expected, abc), c.matches) << '"' << c.expected << '"';
}

}  // namespace
}  // namespace zl
