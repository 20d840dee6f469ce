/*
 * Turns a release description's JSON into an offer of a newer package for one platform, and builds
 * the platform key and the request address. read_release_description parses the text; offer_for
 * then compares versions before it looks for the platform's entry. Nothing here downloads anything
 * or keeps state between calls.
 */
#include "core/update/release.hpp"

#include <fmt/format.h>

#include "core/update/version_order.hpp"

namespace zl::update {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a value that itself contains `from` is not
  // expanded again. `from` must not be empty, or the loop would match forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string platform_key(std::string_view target, std::string_view arch) {
  return fmt::format("{}-{}", target, arch);
}

std::string release_url(std::string_view endpoint_template, std::string_view target, std::string_view arch) {
  std::string url(endpoint_template);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  return url;
}

Result<ReleaseDescription> read_release_description(std::string_view json_text) {
  auto release = json::read<ReleaseDescription>(json_text);
  if (!release) {
    return LauncherError::json(fmt::format("release description: {}", release.error().description()));
  }
  return release;
}

Result<std::optional<UpdateOffer>> offer_for(const ReleaseDescription& release, std::string_view current_version,
                                             std::string_view platform) {
  ZL_TRY(const semver::Version offered, semver::parse(release.version));
  ZL_TRY(const semver::Version current, semver::parse(current_version));
  // Decided before the platform lookup, so an old release without this platform is no error.
  // Running 1.0.29, an offered 1.0.29 yields nothing, while 1.0.30 goes on.
  if (semver::compare(offered, current) <= 0) return std::optional<UpdateOffer>{};

  const auto entry = release.platforms.find(std::string(platform));
  if (entry == release.platforms.end()) {
    return LauncherError::message(fmt::format("release {} has no package for {}", release.version, platform));
  }
  if (entry->second.url.empty()) {
    return LauncherError::message(fmt::format("release {} names no package address for {}", release.version, platform));
  }
  if (entry->second.signature.empty()) {
    return LauncherError::message(fmt::format("release {} carries no signature for {}", release.version, platform));
  }
  return std::optional<UpdateOffer>{UpdateOffer{release.version, std::string(current_version), release.notes,
                                                release.pub_date, entry->second.url, entry->second.signature}};
}

}  // namespace zl::update
