/*
 * Keeps a growing list of rows and exposes it in two ways: a live route for each row's file, and a
 * JSON manifest that describes them. add() makes a file reachable at once, but the published
 * manifest is a snapshot, so publish() has to run again after later add() or manage() calls before
 * clients see them. The route handlers and the pack work on one shared state under one mutex, and
 * the handlers hold it by shared pointer, so they do not depend on the pack's lifetime.
 */
#include "standin/client_pack.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "platform/digests.hpp"

namespace zl::standin {

PackRow::PackRow(std::string p, std::string b)
    : path(std::move(p)), bytes(std::make_shared<const std::string>(std::move(b))) {}
PackRow::PackRow(std::string p, std::shared_ptr<const std::string> b) : path(std::move(p)), bytes(std::move(b)) {}

// rows and digests run in parallel: entry i of each describes the file at /pack/files/i. Rows are
// appended and not removed, so an index stays good once add() has returned it.
struct ClientPack::Shared {
  mutable std::mutex mutex;
  std::vector<PackRow> rows;
  std::vector<std::string> digests;
  std::vector<std::string> managed;
  std::vector<size_t> order;
  size_t in_flight = 0;
  size_t peak = 0;

  void begin(size_t index) {
    std::lock_guard lock(mutex);
    order.push_back(index);
    // Two overlapping responses raise in_flight to 1 and then 2, and peak stays at 2 after both
    // have ended.
    peak = std::max(peak, ++in_flight);
  }
  void end() {
    std::lock_guard lock(mutex);
    --in_flight;
  }
};

namespace {

std::string file_path(size_t index) { return fmt::format("/pack/files/{}", index); }

// Counts a response as under way until just before its last bytes go out, so
// the client can never have finished one that is still counted.
void respond(const std::shared_ptr<ClientPack::Shared>& shared, size_t index, const PackRow& row,
             httplib::Response& res) {
  shared->begin(index);
  // The response already counts as in flight while it sleeps, so a delay makes overlapping
  // requests show up in the peak.
  if (row.delay.count() > 0) std::this_thread::sleep_for(row.delay);
  auto body = row.bytes;
  if (row.fault || body->empty()) {
    // The server's fault switch rewrites a plain body.
    res.set_content(*body, "application/java-archive");
    // The count drops before the handler returns, and so before the body is sent. An empty body
    // comes this way too, as it has no last chunk on which to end the count.
    shared->end();
    return;
  }
  // The provider and the release callback each hold their own copy of finish. The flag is shared
  // between the copies so that end() runs once; a second call could wrap in_flight, which is
  // unsigned.
  auto ended = std::make_shared<bool>(false);
  auto finish = [shared, ended] {
    if (!*ended) {
      *ended = true;
      shared->end();
    }
  };
  // The last callback runs when the response is released, so a transfer cut off before its final
  // chunk is still taken off the count.
  res.set_content_provider(
      body->size(), "application/java-archive",
      [body, finish](size_t offset, size_t length, httplib::DataSink& sink) {
        // For a 10-byte body, a call at offset 8 for 4 bytes gives n = 2; 8 + 2 reaches the end,
        // so finish() runs ahead of this write.
        const size_t n = std::min(length, body->size() - offset);
        if (offset + n == body->size()) finish();
        sink.write(body->data() + offset, n);
        return true;
      },
      [finish](bool) { finish(); });
}

}  // namespace

ClientPack::ClientPack(Server& server) : server_(server), shared_(std::make_shared<Shared>()) {}

size_t ClientPack::add(PackRow row) {
  size_t index;
  {
    std::lock_guard lock(shared_->mutex);
    index = shared_->rows.size();
    // row.bytes must not be null, as it is read here. The index, digest and row are settled under
    // one lock, so concurrent calls get distinct indexes.
    shared_->digests.push_back(hash::sha256_hex(*row.bytes));
    shared_->rows.push_back(row);
  }
  // The fault is set before the route exists, so the route's first request can already meet it.
  // The handler keeps its own copy of the row, because the vector may move its storage as it
  // grows.
  if (row.fault) server_.fault(file_path(index), *row.fault);
  server_.route("GET", file_path(index), [shared = shared_, index, row](const httplib::Request&,
                                                                         httplib::Response& res) {
    respond(shared, index, row, res);
  });
  return index;
}

void ClientPack::manage(std::string managed_path) {
  std::lock_guard lock(shared_->mutex);
  shared_->managed.push_back(std::move(managed_path));
}

PackRow ClientPack::row(size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rows.at(index);
}

size_t ClientPack::size() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rows.size();
}

std::string ClientPack::file_url(size_t index) const { return server_.url(file_path(index)); }

std::string ClientPack::sha256(size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->digests.at(index);
}

nlohmann::ordered_json ClientPack::manifest() const {
  using J = nlohmann::ordered_json;
  std::lock_guard lock(shared_->mutex);
  J files = J::array();
  for (size_t i = 0; i < shared_->rows.size(); ++i) {
    const PackRow& row = shared_->rows[i];
    J file = J::object();
    file["path"] = row.path;
    file["url"] = server_.url(file_path(i));
    file["size"] = row.size ? *row.size : row.bytes->size();
    // The wrong digest is still a well-formed SHA-256, so a client has to compare it with the
    // downloaded bytes to notice.
    file["sha256"] = row.wrong_digest ? hash::sha256_hex(*row.bytes + "other") : shared_->digests[i];
    file["type"] = "mod";
    file["required"] = !row.optional;
    file["clientOnly"] = false;
    if (row.os) file["os"] = *row.os;
    files.push_back(std::move(file));
  }
  J server = {{"host", "127.0.0.1"},
              {"port", 25565},
              {"name", "Zarvo"},
              {"endpoints", J::array({J{{"host", "127.0.0.1"}, {"port", 25565}, {"region", "local"}}})}};
  J modpack = {{"id", "zarvo-main"},
               {"name", "Zarvo"},
               {"version", "1.0.0"},
               {"minecraft", "1.20.1"},
               {"loader", {{"type", "fabric"}, {"version", "0.15.11"}}},
               {"server", std::move(server)}};
  return J{{"schemaVersion", 1},
           {"modpack", std::move(modpack)},
           {"files", std::move(files)},
           {"managedPaths", shared_->managed},
           {"generatedAt", "2026-12-15T00:00:00Z"}};
}

void ClientPack::publish() { server_.serve(kClientManifestPath, manifest().dump(), "application/json"); }

std::vector<size_t> ClientPack::request_order() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->order;
}

size_t ClientPack::peak_in_flight() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->peak;
}

void ClientPack::clear_log() {
  std::lock_guard lock(shared_->mutex);
  shared_->order.clear();
  // Responses still running carry over into the new peak: with two under way it restarts at 2, not
  // 0.
  shared_->peak = shared_->in_flight;
}

}  // namespace zl::standin
