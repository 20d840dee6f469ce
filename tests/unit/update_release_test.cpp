/*
 * Follows a release description from JSON text to the decision whether to offer it. The version
 * tests fix the ordering that offer_for relies on, the offer tests feed it descriptions built in
 * memory, and the last two cover the JSON reader and the filling of the endpoint template. An
 * offer has three outcomes that callers must tell apart: an error, a success without an offer, and
 * a success with one.
 */
#include "core/update/release.hpp"

#include <gtest/gtest.h>

#include "config/updater.hpp"
#include "version.hpp"
#include "core/update/version_order.hpp"

namespace zl::update {
namespace {

TEST(SemverTest, PrecedenceFollowsSemanticVersioning) {
  // Each version ranks above the one before it.
  const char* ascending[] = {
      "0.9.99", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1", "1.0.0", "1.0.9", "1.0.27", "1.0.28", "1.0.29", "1.1.0", "1.10.0", "2.0.0",
      "18446744073709551615.0.0",
  };
  // Neighbours are compared in both directions, so 17 versions give 16 pairs. The list covers
  // numeric order (beta.2 before beta.11, 1.1.0 before 1.10.0), a pre-release below its release,
  // and the largest 64-bit number as a major version.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = semver::parse(ascending[i]);
    auto higher = semver::parse(ascending[i + 1]);
    ASSERT_TRUE(lower.ok()) << ascending[i];
    ASSERT_TRUE(higher.ok()) << ascending[i + 1];
    EXPECT_LT(semver::compare(*lower, *higher), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(semver::compare(*higher, *lower), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata does not count.
  EXPECT_EQ(semver::compare(*semver::parse("1.0.29+linux.7"), *semver::parse("1.0.29")), 0);
}

// The last text is one above the largest 64-bit number, so overflow has to be refused rather than
// wrapped. The error quotes the input unchanged, including outer spaces.
TEST(SemverTest, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.29", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01",
                           "1.0.0-a..b", "1.0.0+", "1.0.0-a_b", " 1.0.0", "1.0.0 ", "-1.0.0", "1.0.x",
                           "18446744073709551616.0.0"}) {
    auto v = semver::parse(text);
    EXPECT_FALSE(v.ok()) << '"' << text << '"';
    if (!v.ok()) {
      EXPECT_EQ(v.error().display(), "\"" + std::string(text) + "\" is not a semantic version");
    }
  }
}

// Builds a valid release whose two platforms differ in address and signature, so an offer taken
// from the wrong entry shows up in the comparison.
ReleaseDescription release(const std::string& version) {
  ReleaseDescription r;
  r.version = version;
  r.notes = "Faster start";
  r.pub_date = "2026-12-15T06:00:00Z";
  r.platforms["linux-x86_64"] = {"https://updates.example/zl-" + version + ".tar.gz", "c2lnbmF0dXJl"};
  r.platforms["darwin-x86_64"] = {"https://updates.example/zl-" + version + ".app.tar.gz", "bWFj"};
  return r;
}

TEST(UpdateReleaseTest, OnlyANewerReleaseIsOffered) {
  // The literals in this test take the package version to be 1.0.28, so a version bump has to move
  // them as well.
  const std::string current(zl::kPackageVersion);
  for (const char* same_or_lower : {"1.0.28", "1.0.28+rebuild", "1.0.27", "1.0.28-rc.1", "0.99.0"}) {
    auto offer = offer_for(release(same_or_lower), current, "linux-x86_64");
    // Having nothing to offer is a success with an empty optional. "1.0.28+rebuild" belongs here
    // because build metadata does not count, which makes it equal to the running version.
    ASSERT_TRUE(offer.ok()) << same_or_lower;
    EXPECT_FALSE(offer->has_value()) << same_or_lower;
  }
  // A pre-release of the next version is newer than the running one.
  auto pre = offer_for(release("1.0.29-beta.1"), current, "linux-x86_64");
  ASSERT_TRUE(pre.ok());
  EXPECT_TRUE(pre->has_value());

  auto offer = offer_for(release("1.0.29"), current, "linux-x86_64");
  ASSERT_TRUE(offer.ok());
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "1.0.29");
  EXPECT_EQ((*offer)->current_version, "1.0.28");
  EXPECT_EQ((*offer)->url, "https://updates.example/zl-1.0.29.tar.gz");
  EXPECT_EQ((*offer)->signature, "c2lnbmF0dXJl");
  EXPECT_EQ((*offer)->notes, "Faster start");
  EXPECT_EQ((*offer)->date, "2026-12-15T06:00:00Z");

  auto mac = offer_for(release("1.1.0"), current, "darwin-x86_64");
  ASSERT_TRUE(mac.ok() && mac->has_value());
  EXPECT_EQ((*mac)->url, "https://updates.example/zl-1.1.0.app.tar.gz");
}

TEST(UpdateReleaseTest, ANewerReleaseMustCarryThisPlatformsSignedPackage) {
  struct Case {
    const char* name;
    std::function<void(ReleaseDescription&)> change;
    const char* error;
  };
  // Each change spoils one thing in an otherwise valid newer release, so the expected error can
  // come from that change alone.
  const Case cases[] = {
      {"no entry", [](ReleaseDescription& r) { r.platforms.erase("linux-x86_64"); },
       "release 1.0.29 has no package for linux-x86_64"},
      {"no signature", [](ReleaseDescription& r) { r.platforms["linux-x86_64"].signature.clear(); },
       "release 1.0.29 carries no signature for linux-x86_64"},
      {"no address", [](ReleaseDescription& r) { r.platforms["linux-x86_64"].url.clear(); },
       "release 1.0.29 names no package address for linux-x86_64"},
      {"not a version", [](ReleaseDescription& r) { r.version = "latest"; }, "\"latest\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    auto r = release("1.0.29");
    c.change(r);
    auto offer = offer_for(r, "1.0.28", "linux-x86_64");
    ASSERT_FALSE(offer.ok()) << c.name;
    EXPECT_EQ(offer.error().display(), c.error) << c.name;
  }
  // An older release needs no package for this platform at all.
  auto old = release("1.0.1");
  // With no platforms left, success shows that the version decides before the package is looked
  // up. The other order would turn an old release into an error.
  old.platforms.clear();
  auto none = offer_for(old, "1.0.28", "linux-x86_64");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(UpdateReleaseTest, DescriptionIsReadStrictly) {
  auto full = read_release_description(R"({
    "version": "1.0.29", "notes": "n", "pub_date": "2026-12-15T06:00:00Z", "extra": [1, {"x": null}],
    "platforms": {"linux-x86_64": {"url": "https://u/p.tar.gz", "signature": "c2ln"}}
  })");
  ASSERT_TRUE(full.ok()) << full.error().display();
  EXPECT_EQ(full->version, "1.0.29");
  EXPECT_EQ(full->platforms.at("linux-x86_64").url, "https://u/p.tar.gz");

  auto minimal = read_release_description(R"({"version":"1.0.29","platforms":{}})");
  // Notes and date may be missing: notes then read as empty text and the date as absent. An empty
  // platforms object is accepted here, and a missing package is left to offer_for.
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->notes, "");
  EXPECT_FALSE(minimal->pub_date.has_value());

  // The columns show when each fault is found. A missing field is known at the closing brace of
  // its object (column 16, or 59 for the inner one), and a duplicate at the end of the second key
  // (column 29), before its value is read.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"platforms":{}})", "Malformed JSON: release description: missing field `version` at line 1 column 16"},
      {R"({"version":"1.0.29","version":"1.0.30","platforms":{}})",
       "Malformed JSON: release description: duplicate field `version` at line 1 column 29"},
      {R"({"version":1,"platforms":{}})",
       "Malformed JSON: release description: invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"({"version":"1.0.29","platforms":{"linux-x86_64":{"url":"u"}}})",
       "Malformed JSON: release description: missing field `signature` at line 1 column 59"},
      {"<html>", "Malformed JSON: release description: expected a value at line 1 column 1"},
  };
  for (const auto& [text, error] : bad) {
    auto r = read_release_description(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().display(), error) << text;
  }
}

TEST(UpdateReleaseTest, EndpointTemplateIsFilledPerPlatform) {
  const std::string endpoint = "https://api.zarvo.ru" + std::string(config::kUpdateEndpointPath);
  EXPECT_EQ(release_url(endpoint, "linux", "x86_64"), "https://api.zarvo.ru/launcher/updates/linux-x86_64/latest.json");
  EXPECT_EQ(release_url(endpoint, "darwin", "x86_64"),
            "https://api.zarvo.ru/launcher/updates/darwin-x86_64/latest.json");
  // A placeholder may stand anywhere and occur more than once, so both uses of arch must be
  // filled.
  EXPECT_EQ(release_url("https://h/{{arch}}/{{target}}/{{arch}}", "linux", "x86_64"), "https://h/x86_64/linux/x86_64");
  EXPECT_EQ(platform_key("linux", "x86_64"), "linux-x86_64");
}

}  // namespace
}  // namespace zl::update
