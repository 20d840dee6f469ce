// The release description the update server publishes per target and
// architecture, at ".../launcher/updates/{target}-{arch}/latest.json":
//
//   {
//     "version": "1.0.29",                       semantic version of the release (required)
//     "notes": "What changed",                   optional text
//     "pub_date": "2026-12-15T06:00:00Z",        optional RFC 3339 date
//     "platforms": {                             one entry per "{target}-{arch}" (required)
//       "linux-x86_64": {
//         "url": "https://.../zarvo-launcher-1.0.29-linux-x86_64.tar.gz",
//         "signature": "<base64 of the package's .minisig file>"
//       }
//     }
//   }
//
// The package is a gzip-compressed tar archive holding the new executable as
// its one regular file; the signature is minisign's over the archive's bytes.
// A 204 answer (no body) also means that no release is offered.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/record.hpp"

namespace zl::update {

struct ReleasePackage {
  std::string url;
  std::string signature;
};

constexpr auto describe_json(json::Tag<ReleasePackage>) {
  using namespace json;
  return record<ReleasePackage>("struct ReleasePackage", required("url", &ReleasePackage::url),
                                required("signature", &ReleasePackage::signature));
}

struct ReleaseDescription {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::map<std::string, ReleasePackage> platforms;
};

constexpr auto describe_json(json::Tag<ReleaseDescription>) {
  using namespace json;
  return record<ReleaseDescription>(
      "struct ReleaseDescription", required("version", &ReleaseDescription::version),
      defaulted("notes", &ReleaseDescription::notes), optional("pub_date", &ReleaseDescription::pub_date),
      required("platforms", &ReleaseDescription::platforms));
}

// A newer release for this platform: what the launcher downloads.
struct UpdateOffer {
  std::string version;          // the release's
  std::string current_version;  // the running launcher's package version
  std::string notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

// "linux-x86_64": the key of this platform's entry.
std::string platform_key(std::string_view target, std::string_view arch);

// The endpoint template with {{target}} and {{arch}} filled in.
std::string release_url(std::string_view endpoint_template, std::string_view target, std::string_view arch);

Result<ReleaseDescription> read_release_description(std::string_view json_text);

// The offer for `platform` when the release is newer than `current_version`
// (downgrades and re-installs are never offered); nothing otherwise. Fails
// when a version is not semantic or a newer release lacks this platform's
// package or signature.
Result<std::optional<UpdateOffer>> offer_for(const ReleaseDescription& release, std::string_view current_version,
                                             std::string_view platform);

}  // namespace zl::update
