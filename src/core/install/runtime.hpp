// The managed Java runtime: the runtime a game version names, installed by
// the launcher itself from the vendor's runtime catalogue into
// <data root>/runtime/<component>, and the Java step of an installation that
// chooses between the configured Java, that runtime and the machine's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/download.hpp"
#include "core/install/install_progress.hpp"
#include "core/install/java.hpp"
#include "core/install/version_json.hpp"
#include "endpoints.hpp"
#include "error.hpp"
#include "json/record.hpp"
#include "paths.hpp"
#include "platform/http.hpp"
#include "platform/java_places.hpp"
#include "platform/os.hpp"

namespace zl::core {

inline constexpr const char* kRuntimeLogTarget = "zarvo_launcher_lib::core::runtime";
inline constexpr std::string_view kRuntimeIndexPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
inline constexpr const char* kRuntimeMarkerName = ".zarvo-runtime";
inline constexpr size_t kParallelRuntimeDownloads = 8;
// The marker holds a version name and a digest; anything longer is not ours.
inline constexpr size_t kMaxRuntimeMarkerBytes = 4096;

inline constexpr const char* kRuntimeIndexUnexpected = "{} returned unexpected JSON: {}";
inline constexpr const char* kNoRuntimeForPlatform = "Mojang has no {} runtime for {}.";
inline constexpr const char* kRuntimeManifestChecksum = "The Java runtime manifest failed its checksum.";
inline constexpr const char* kRuntimeManifestUnexpected = "Unexpected Java runtime manifest: {}";
inline constexpr const char* kRuntimeWithoutJava = "The downloaded Java runtime has no java executable.";
inline constexpr const char* kRuntimeDownloading = "Загрузка Java {}…";
inline constexpr const char* kRuntimeFileProgress = "Загрузка Java {}… {}/{}";
inline constexpr const char* kRuntimeFallbackLine = "Не удалось скачать встроенную Java ({}). Ищу Java на компьютере…";
inline constexpr const char* kChosenJavaLine = "Java {} — {}";

// --- The runtime index ---------------------------------------------------------

struct Download {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
};
constexpr auto describe_json(json::Tag<Download>) {
  using namespace json;
  return record<Download>("struct Download", required("sha1", &Download::sha1), required("size", &Download::size),
                          required("url", &Download::url));
}

struct VersionName {
  std::string name;
};
constexpr auto describe_json(json::Tag<VersionName>) {
  using namespace json;
  return record<VersionName>("struct VersionName", required("name", &VersionName::name));
}

struct IndexEntry {
  Download manifest;
  VersionName version;
};
constexpr auto describe_json(json::Tag<IndexEntry>) {
  using namespace json;
  return record<IndexEntry>("struct IndexEntry", required("manifest", &IndexEntry::manifest),
                            required("version", &IndexEntry::version));
}

// Platform name → component name → entries (the first one is installed).
using RuntimeIndex = std::map<std::string, std::map<std::string, std::vector<IndexEntry>>>;

// --- The runtime manifest ------------------------------------------------------

struct FileDownloads {
  Download raw;
};
constexpr auto describe_json(json::Tag<FileDownloads>) {
  using namespace json;
  return record<FileDownloads>("struct FileDownloads", required("raw", &FileDownloads::raw));
}

struct RuntimeRegularFile {
  FileDownloads downloads;
  bool executable = false;
};
constexpr auto describe_json(json::Tag<RuntimeRegularFile>) {
  using namespace json;
  return record<RuntimeRegularFile>("struct variant RuntimeFile::File",
                                    required("downloads", &RuntimeRegularFile::downloads),
                                    defaulted("executable", &RuntimeRegularFile::executable));
}

struct RuntimeDirectory {};

struct RuntimeLink {
  std::string target;  // the link's content
};
constexpr auto describe_json(json::Tag<RuntimeLink>) {
  using namespace json;
  return record<RuntimeLink>("struct variant RuntimeFile::Link", required("target", &RuntimeLink::target));
}

struct RuntimeFile {
  using File = RuntimeRegularFile;
  using Directory = RuntimeDirectory;
  using Link = RuntimeLink;
  std::variant<File, Directory, Link> form;
};
// Tagged by "type": "file", "directory" or "link"; any other value fails.
bool read_json(json::Tag<RuntimeFile>, json::Reader& reader, RuntimeFile& out);

struct RuntimeManifest {
  std::map<std::string, RuntimeFile> files;  // relative path → entry, in byte order
};
constexpr auto describe_json(json::Tag<RuntimeManifest>) {
  using namespace json;
  return record<RuntimeManifest>("struct RuntimeManifest", required("files", &RuntimeManifest::files));
}

Result<RuntimeIndex> parse_runtime_index(std::string_view bytes);
// Fails with "Unexpected Java runtime manifest: {}".
Result<RuntimeManifest> parse_runtime_manifest(std::string_view bytes);

// --- Places and names ----------------------------------------------------------

// The platform key of the vendor's index: "mac-os" on macOS, "linux" here.
std::string_view runtime_platform_key(const os::OsIdentity& host);

// The component a major version runs on when the version names none.
std::optional<std::string> runtime_component_for_major(std::uint32_t major);

// <data root>/runtime/<component>; a component that is not one plain folder
// name (it comes from a version file) is refused.
Result<std::filesystem::path> runtime_folder(const std::filesystem::path& data_root, std::string_view component);

// "{version name}\n{manifest sha1}", no line feed at the end.
std::string runtime_marker_text(const IndexEntry& entry);

// bin/java, else the bundle layout jre.bundle/Contents/Home/bin/java, when a
// regular file (links followed).
std::optional<std::filesystem::path> locate_runtime_java(const std::filesystem::path& runtime_dir);

// Creates the link `link` with the content `target` exactly, replacing a file
// or link already there. A target that is absolute, or that resolved from the
// link's folder would leave `runtime_dir`, is refused and nothing is created.
Status create_runtime_link(const std::filesystem::path& runtime_dir, const std::filesystem::path& link,
                           std::string_view target);

// --- Putting the files in place ------------------------------------------------

struct RuntimeFileJob {
  std::filesystem::path target;
  std::string sha1;
  std::string url;
  std::uint64_t size = 0;
  bool executable = false;
};

// Shared by all file jobs of one installation.
struct RuntimeDownloadProgress {
  std::atomic<std::uint64_t> finished{0};
  std::uint64_t total = 0;
  std::string version_name;
  std::mutex mutex;  // guards first_failure
  // The first job to fail, in the order the jobs ended.
  std::optional<LauncherError> first_failure;
};

// Runs every job (8 at a time, in list order) to its end even when others
// fail; one result per job, in job order. A file of the listed size is kept
// unhashed; executables get 0755. Each finished job reports the throttled
// "Загрузка Java {}… {}/{}".
std::vector<Status> download_runtime_files(const http::Client& client, const std::filesystem::path& runtime_dir,
                                           const std::vector<RuntimeFileJob>& jobs,
                                           RuntimeDownloadProgress& progress, InstallReporter& reporter,
                                           const download::Pause& pause = download::sleep_pause);

// What the installation of a runtime needs of the machine and its services.
struct RuntimeSource {
  std::string launcher_meta;  // origin of the runtime index
  std::string platform_key;   // "linux", "mac-os"
};

// Installs (or finds current) the runtime `component` under `data_root` and
// returns its java executable. States: absent and partial folders are filled
// (files of the right size are kept), a current marker returns at once after
// the index, a stale one is removed and installed afresh; with the index
// unreachable an installed runtime with a marker is used as it is.
Result<std::filesystem::path> install_managed_runtime(const http::Client& client, const RuntimeSource& source,
                                                      const std::filesystem::path& data_root,
                                                      std::string_view component, InstallReporter& reporter,
                                                      const download::Pause& pause = download::sleep_pause);

// --- The Java step of an installation ------------------------------------------

// The machine as the Java step sees it.
struct JavaStepHost {
  std::string runtime_platform;  // the index's platform key
  platform::JavaSearchPlaces places;
  platform::CaptureLimits probe_limits = kJavaProbeLimits;
  download::Pause pause = download::sleep_pause;
};

// The facts of the machine this build runs on.
JavaStepHost this_java_step_host(const std::filesystem::path& data_root,
                                  const std::optional<std::filesystem::path>& home);

// The configured path when not blank; else the managed runtime of the
// version's component (or of its major version), probed; else, or when that
// fails, the machine's runtimes. Sends "Java {} — {}" on success.
Result<JavaInstallation> resolve_launch_java(const http::Client& client, const Endpoints& endpoints,
                                             const LauncherPaths& paths, InstallReporter& reporter,
                                             const std::optional<std::string>& configured,
                                             const std::optional<JavaVersion>& java_version,
                                             const JavaStepHost& host);

}  // namespace zl::core
