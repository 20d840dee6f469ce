/*
 * Produces what an updater downloads: a gzip-compressed tar package, a minisign signature over it
 * and a JSON description that names both. Keys and signatures come from the minisign program,
 * which works on files, so data goes through the key's folder on its way in and out. Packages are
 * built in memory. publish_release puts a finished package and its description on a Server;
 * signing happens before that, and the caller passes the signature text in.
 */
#include "standin/update_server.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zl::standin {

namespace {

namespace fs = std::filesystem;

// Looks minisign up through PATH and waits for it. Its input is /dev/null, so a read from there
// meets the end of file instead of hanging a test; its error output stays visible. A start
// failure, a signal or a nonzero exit all throw.
void run_minisign(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = "minisign";
  argv.push_back(program.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("cannot run minisign (scripts/setup.sh installs it): ") + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("minisign failed");
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

// Each three bytes become one 24-bit number, cut into four 6-bit indexes: "Man" gives 19, 22, 5,
// 46, which is "TWFu". One leftover byte gives two characters and "==" ("M" is "TQ=="), two give
// three and "=" ("Ma" is "TWE="). Empty input gives empty output.
std::string base64_encode(const std::string& bytes) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise widen to a
    // negative number and spoil the bits above it.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

std::string SigningKey::public_key_text() const { return slurp(public_key_file); }
// Encodes the whole text of the key file, its comment line included, not just the key.
std::string SigningKey::public_key_base64() const { return base64_encode(public_key_text()); }

SigningKey make_signing_key(const fs::path& dir) {
  SigningKey key{dir / "update.pub", dir / "update.key"};
  // -W creates the secret key without a password, which lets sign run later with nobody to type
  // one.
  run_minisign({"-G", "-W", "-p", key.public_key_file.string(), "-s", key.secret_key_file.string()});
  return key;
}

std::string sign(const SigningKey& key, const std::string& data, const std::string& trusted_comment, bool legacy) {
  const fs::path dir = key.secret_key_file.parent_path();
  // The counter gives each call its own file names, signed-0, signed-1 and so on, so parallel
  // calls in one process do not overwrite each other. Two processes must not share a key folder,
  // as both count from 0.
  static std::atomic<int> counter{0};
  const fs::path file = dir / ("signed-" + std::to_string(counter.fetch_add(1)));
  const fs::path sig = file.string() + ".minisig";
  spill(file, data);
  std::vector<std::string> args = {"-S", "-s", key.secret_key_file.string(), "-m", file.string(),
                                   "-x", sig.string(), "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  // The signature is read before both working files are removed. If minisign fails, the exception
  // leaves the data file in the folder.
  std::string text = slurp(sig);
  fs::remove(file);
  fs::remove(sig);
  return text;
}

std::string make_package(const std::vector<PackageEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  std::string out;
  // The library hands over compressed bytes in pieces; each is appended to `out`, and returning
  // the full length reports it as taken.
  const auto write_cb = [](archive*, void* client, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open2(a.get(), &out, nullptr, write_cb, nullptr, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("cannot start a package");
  }
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    // The link target is tested first, so an entry with one becomes a link even if its name ends
    // in a slash. Otherwise "bin/" becomes a directory and "bin/tool" a regular file with mode
    // 0755.
    if (e.symlink_to) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), e.symlink_to->c_str());
      archive_entry_set_perm(entry.get(), 0777);
    } else if (!e.name.empty() && e.name.back() == '/') {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0755);
      // The size belongs to the tar header, so it has to be set before the header is written,
      // ahead of the data.
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
    }
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error("cannot write a header");
    if (!e.content.empty() && !e.symlink_to) {
      archive_write_data(a.get(), e.content.data(), e.content.size());
    }
  }
  // Closing writes the end of the archive and what gzip still holds back, so `out` is complete
  // only after this.
  archive_write_close(a.get());
  return out;
}

std::string release_path(const std::string& platform) { return "/launcher/updates/" + platform + "/latest.json"; }

std::string release_description(const std::string& version, const std::string& platform,
                                const std::string& package_url, const std::string& signature_text) {
  nlohmann::ordered_json j;
  j["version"] = version;
  j["notes"] = "Release " + version;
  j["pub_date"] = "2026-12-15T06:00:00Z";
  // The signature file has several lines, so it travels as one base64 string. Only the given
  // platform is listed.
  j["platforms"][platform] = {{"url", package_url}, {"signature", base64_encode(signature_text)}};
  return j.dump(2);
}

std::string publish_release(Server& server, const std::string& version, const std::string& platform,
                            const std::string& package, const std::string& signature_text) {
  const std::string package_path = "/downloads/zarvo-launcher-" + version + ".tar.gz";
  // The package goes up before the description, so a client that reads the new description finds
  // its download in place. The package path holds the version but not the platform: publishing the
  // same version again replaces the package served there.
  server.serve(package_path, package, "application/gzip");
  server.serve(release_path(platform), release_description(version, platform, server.url(package_path), signature_text),
               "application/json");
  return package_path;
}

}  // namespace zl::standin
