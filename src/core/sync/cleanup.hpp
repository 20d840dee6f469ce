// The last step of a successful sync: inside the folders the manifest
// manages, every file it does not list is removed, and sub-folders left
// empty go too. The walk never goes through a link: a managed folder that is
// a link, or lies below one, is left alone with a warning (a link inside the
// client folder may lead to the player's worlds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/sync/manifest.hpp"

namespace zl::sync {

// Never entered, at any depth (ASCII case ignored).
inline constexpr std::string_view kReservedFolder = "pello-libraries";

// The expected_file_key of every file the manifest lists for this system.
using ExpectedSet = std::unordered_set<std::string>;

// One managed folder, already resolved by the caller: removes what is not
// expected below it; the folder itself stays. Returns the files removed.
std::uint64_t cleanup_managed_dir(const std::filesystem::path& folder, const ExpectedSet& expected,
                                  const SyncHost& host);

// Each retained folder (a path below `client_dir`) that is a folder reached
// from the client folder without a link on the way; the others are skipped,
// links with a warning. The client folder itself may be reached through a link.
std::uint64_t clean_managed_dirs(const std::filesystem::path& client_dir,
                                 const std::vector<std::filesystem::path>& folders, const ExpectedSet& expected,
                                 const SyncHost& host);

// clean_managed_dirs on a thread of its own; the future carries its count,
// or whatever ended it abnormally.
std::future<std::uint64_t> spawn_managed_cleanup(std::filesystem::path client_dir,
                                                 std::vector<std::filesystem::path> folders, ExpectedSet expected,
                                                 SyncHost host);

}  // namespace zl::sync
