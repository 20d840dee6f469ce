// The game vendor's version documents as the launcher reads them: the version
// manifest and version files (loader profiles have the same shape). Plain
// values; the installation steps read the fields directly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "json/record.hpp"

namespace zl::core {

struct VersionEntry {
  std::string id;
  std::string url;  // address of the version file
  std::optional<std::string> sha1;
};
constexpr auto describe_json(json::Tag<VersionEntry>) {
  using namespace json;
  return record<VersionEntry>("struct VersionEntry",
                              required("id", &VersionEntry::id),
                              required("url", &VersionEntry::url),
                              optional("sha1", &VersionEntry::sha1));
}

struct VersionManifest {
  std::vector<VersionEntry> versions;
};
constexpr auto describe_json(json::Tag<VersionManifest>) {
  using namespace json;
  return record<VersionManifest>("struct VersionManifest", defaulted("versions", &VersionManifest::versions));
}

struct OsRule {
  std::optional<std::string> name;
  std::optional<std::string> version;  // a pattern on the system's version
  std::optional<std::string> arch;
};
constexpr auto describe_json(json::Tag<OsRule>) {
  using namespace json;
  return record<OsRule>("struct OsRule",
                        optional("name", &OsRule::name),
                        optional("version", &OsRule::version),
                        optional("arch", &OsRule::arch));
}

struct Rule {
  std::string action = "allow";  // stored unchanged; rule evaluation compares it
  std::optional<OsRule> os;
  // Feature name to any JSON value, stored unchanged.
  std::optional<std::map<std::string, nlohmann::json>> features;
};
constexpr auto describe_json(json::Tag<Rule>) {
  using namespace json;
  return record<Rule>("struct Rule",
                      defaulted("action", &Rule::action),
                      optional("os", &Rule::os),
                      optional("features", &Rule::features));
}

// One argument or several, in order.
struct ArgValue {
  std::variant<std::string, std::vector<std::string>> form;
};
constexpr auto describe_json(json::Tag<ArgValue>) { return json::untagged<ArgValue>("ArgValue", &ArgValue::form); }

// The texts of an ArgValue, in order.
std::vector<std::string> arg_value_texts(const ArgValue& value);

// An argument that applies only when its rules allow it.
struct Conditional {
  std::vector<Rule> rules;
  ArgValue value;
};
constexpr auto describe_json(json::Tag<Conditional>) {
  using namespace json;
  return record<Conditional>("struct variant Arg::Conditional",
                             defaulted("rules", &Conditional::rules),
                             required("value", &Conditional::value));
}

// One element of an argument list: a plain argument, or a Conditional.
struct Arg {
  std::variant<std::string, Conditional> form;
};
// A string is a plain argument; anything else must read whole as a
// Conditional, or the document fails with the one untagged-enum text.
constexpr auto describe_json(json::Tag<Arg>) { return json::untagged<Arg>("Arg", &Arg::form); }

struct Arguments {
  std::vector<Arg> game;
  std::vector<Arg> jvm;
};
constexpr auto describe_json(json::Tag<Arguments>) {
  using namespace json;
  return record<Arguments>("struct Arguments", defaulted("game", &Arguments::game), defaulted("jvm", &Arguments::jvm));
}

// A downloadable file: a library's jar, a native jar, the client jar.
struct Artifact {
  std::optional<std::string> path;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<std::string> url;
};
constexpr auto describe_json(json::Tag<Artifact>) {
  using namespace json;
  return record<Artifact>("struct Artifact",
                          optional("path", &Artifact::path),
                          optional("sha1", &Artifact::sha1),
                          optional("size", &Artifact::size),
                          optional("url", &Artifact::url));
}

struct LibraryDownloads {
  std::optional<Artifact> artifact;
  std::map<std::string, Artifact> classifiers;  // classifier name to native jar
};
constexpr auto describe_json(json::Tag<LibraryDownloads>) {
  using namespace json;
  return record<LibraryDownloads>("struct LibraryDownloads",
                                  optional("artifact", &LibraryDownloads::artifact),
                                  defaulted("classifiers", &LibraryDownloads::classifiers));
}

struct Extract {
  std::vector<std::string> exclude;  // paths inside a native jar
};
constexpr auto describe_json(json::Tag<Extract>) {
  using namespace json;
  return record<Extract>("struct Extract", defaulted("exclude", &Extract::exclude));
}

struct Library {
  std::string name;  // group:artifact:version[:classifier]
  std::optional<LibraryDownloads> downloads;
  std::optional<std::string> url;  // base of a Maven repository that serves it
  std::vector<Rule> rules;
  std::map<std::string, std::string> natives;  // system name to classifier name
  std::optional<Extract> extract;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};
constexpr auto describe_json(json::Tag<Library>) {
  using namespace json;
  return record<Library>("struct Library",
                         required("name", &Library::name),
                         optional("downloads", &Library::downloads),
                         optional("url", &Library::url),
                         defaulted("rules", &Library::rules),
                         defaulted("natives", &Library::natives),
                         optional("extract", &Library::extract),
                         optional("sha1", &Library::sha1),
                         optional("size", &Library::size));
}

struct Downloads {
  std::optional<Artifact> client;
};
constexpr auto describe_json(json::Tag<Downloads>) {
  using namespace json;
  return record<Downloads>("struct Downloads", optional("client", &Downloads::client));
}

struct AssetIndexRef {
  std::string id;  // the asset index name
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
  std::optional<uint64_t> total_size;
  std::string url;
};
constexpr auto describe_json(json::Tag<AssetIndexRef>) {
  using namespace json;
  return record<AssetIndexRef>("struct AssetIndexRef",
                               required("id", &AssetIndexRef::id),
                               optional("sha1", &AssetIndexRef::sha1),
                               optional("size", &AssetIndexRef::size),
                               optional("totalSize", &AssetIndexRef::total_size),
                               required("url", &AssetIndexRef::url));
}

struct JavaVersion {
  std::optional<std::string> component;  // the vendor's runtime component name
  std::optional<uint32_t> major_version;
};
constexpr auto describe_json(json::Tag<JavaVersion>) {
  using namespace json;
  return record<JavaVersion>("struct JavaVersion",
                             optional("component", &JavaVersion::component),
                             optional("majorVersion", &JavaVersion::major_version));
}

// A version file or loader profile. Every field may be missing: "{}" is a
// valid version file.
struct VersionJson {
  std::string id;
  std::optional<std::string> inherits_from;
  std::optional<std::string> type;
  std::optional<std::string> main_class;
  std::optional<std::string> minecraft_arguments;  // the older one-string game arguments
  std::optional<Arguments> arguments;
  std::optional<AssetIndexRef> asset_index;
  std::optional<std::string> assets;  // the older asset index name
  std::optional<Downloads> downloads;
  std::vector<Library> libraries;
  std::optional<JavaVersion> java_version;
  std::optional<std::string> jar;
};
constexpr auto describe_json(json::Tag<VersionJson>) {
  using namespace json;
  return record<VersionJson>("struct VersionJson",
                             defaulted("id", &VersionJson::id),
                             optional("inheritsFrom", &VersionJson::inherits_from),
                             optional("type", &VersionJson::type),
                             optional("mainClass", &VersionJson::main_class),
                             optional("minecraftArguments", &VersionJson::minecraft_arguments),
                             optional("arguments", &VersionJson::arguments),
                             optional("assetIndex", &VersionJson::asset_index),
                             optional("assets", &VersionJson::assets),
                             optional("downloads", &VersionJson::downloads),
                             defaulted("libraries", &VersionJson::libraries),
                             optional("javaVersion", &VersionJson::java_version),
                             optional("jar", &VersionJson::jar));
}

// One version file: the whole input must be one JSON object (white space may
// follow). The error is the reader's: a Json error whose description is the
// message with its position.
Result<VersionJson> parse_version_json(std::string_view bytes);

// The version manifest, by the same rules.
Result<VersionManifest> parse_version_manifest(std::string_view bytes);

}  // namespace zl::core
