// The update server's role for tests: a minisign key pair made for the run
// with Debian's minisign tool, packages signed with it, and release
// descriptions served from a stand-in Server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/server.hpp"

namespace zl::standin {

// Standard base64 with padding.
std::string base64_encode(const std::string& bytes);

// A key pair in its own folder; the secret key carries no password.
struct SigningKey {
  std::filesystem::path public_key_file;
  std::filesystem::path secret_key_file;
  // The public-key file's text, and its base64 (the update setting's form).
  std::string public_key_text() const;
  std::string public_key_base64() const;
};

// Makes a fresh key pair in `dir` (which must exist). Throws when minisign fails.
SigningKey make_signing_key(const std::filesystem::path& dir);

// The .minisig text of `data`, prehashed ("ED") unless `legacy` ("Ed").
std::string sign(const SigningKey& key, const std::string& data, const std::string& trusted_comment = "zarvo test",
                 bool legacy = false);

// A gzip-compressed tar of the given entries (name, content); a name ending in
// "/" is a folder, and `symlink_to` turns the one entry into a link.
struct PackageEntry {
  std::string name;
  std::string content;
  std::optional<std::string> symlink_to = std::nullopt;
};
std::string make_package(const std::vector<PackageEntry>& entries);

// "/launcher/updates/{platform}/latest.json"
std::string release_path(const std::string& platform);

// The release description of one version with one platform entry.
std::string release_description(const std::string& version, const std::string& platform,
                                const std::string& package_url, const std::string& signature_text);

// Serves the description of `version` at release_path(platform) and the
// package at "/downloads/zarvo-launcher-{version}.tar.gz"; returns the package's path.
std::string publish_release(Server& server, const std::string& version, const std::string& platform,
                            const std::string& package, const std::string& signature_text);

}  // namespace zl::standin
