// The back end's client-pack role: a client manifest made from rows of
// (path, bytes, knobs), served at "/api/client/manifest", and the files it
// lists, each at "/pack/files/{row}". It records the order in which file
// requests arrive and the most that were in flight at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "standin/server.hpp"

namespace zl::standin {

inline constexpr const char* kClientManifestPath = "/api/client/manifest";

struct PackRow {
  std::string path;   // as the manifest writes it: hostile or repeated paths are the test's choice
  std::shared_ptr<const std::string> bytes;
  std::optional<std::vector<std::string>> os;  // written as given; absent: no `os` key
  bool optional = false;                       // `required` false
  std::optional<std::uint64_t> size;           // the manifest's size; absent: the real length
  bool wrong_digest = false;                   // the manifest's sha256 is that of other bytes
  std::chrono::milliseconds delay{0};          // before the body is sent
  std::optional<Fault> fault;                  // how the file's route misbehaves

  PackRow(std::string path, std::string bytes);
  PackRow(std::string path, std::shared_ptr<const std::string> bytes);
};

class ClientPack {
 public:
  // The routes live as long as the server; the pack may go first.
  explicit ClientPack(Server& server);

  // Adds a row and serves its file; returns the row's index.
  size_t add(PackRow row);
  void manage(std::string managed_path);

  PackRow row(size_t index) const;
  size_t size() const;
  std::string file_url(size_t index) const;
  std::string sha256(size_t index) const;  // of the real bytes

  // The manifest of every row so far (keys in the back end's order).
  nlohmann::ordered_json manifest() const;
  // Serves manifest() at kClientManifestPath as it stands now.
  void publish();

  // Row indexes of the file requests in the order they arrived.
  std::vector<size_t> request_order() const;
  // The most file responses that were under way at once.
  size_t peak_in_flight() const;
  void clear_log();

  struct Shared;  // what the routes share with the pack

 private:
  Server& server_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zl::standin
