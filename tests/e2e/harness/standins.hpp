// The outside world of a player's road: the fake community back end on
// 127.0.0.1:8080 (the origin the stand-in launcher's front end is built for),
// zl-standin for the game vendor's services, and a Secret Service unlocked on
// a desktop's private bus.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/process.hpp"

namespace httplib {
class Client;
}

namespace zl::e2e {

// The stand-in launcher: the launcher with its front end built for the fake back end.
inline constexpr const char* kStandinLauncher = ZL_STANDIN_LAUNCHER_PATH;

class FakeBackEnd {
 public:
  static constexpr int kPort = 8080;
  // Throws when it does not listen. With `state_file` it keeps its state
  // there and finds it again when started anew, as the stand-in session does.
  explicit FakeBackEnd(const std::optional<std::filesystem::path>& state_file = std::nullopt);
  ~FakeBackEnd();
  FakeBackEnd(const FakeBackEnd&) = delete;
  FakeBackEnd& operator=(const FakeBackEnd&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(kPort); }
  // A control or API call; the answer's JSON (null for an empty body). Throws on a failed status.
  nlohmann::json post(const std::string& path, const nlohmann::json& body = nlohmann::json::object());
  // POST /__test/seed: {"users": [...], "news": [...], ...}.
  nlohmann::json seed(const nlohmann::json& seed) { return post("/__test/seed", seed); }
  // Every request it answered, oldest first (the control routes left out).
  nlohmann::json requests();
  // Runs the demo seed of the stand-in session, which fills only an empty back end.
  void run_demo_seed();

 private:
  std::unique_ptr<Process> node_;
  std::unique_ptr<httplib::Client> http_;
};

// zl-standin serving the standard fixture tree from `dir` (generated there first),
// with `serve_options` such as {"--delay-ms", "300"} for slow answers.
class VendorStandin {
 public:
  explicit VendorStandin(const std::filesystem::path& dir, const std::vector<std::string>& serve_options = {});
  ~VendorStandin();
  VendorStandin(const VendorStandin&) = delete;
  VendorStandin& operator=(const VendorStandin&) = delete;

  // The launcher's endpoints: the vendor roles here, the back end at `backend_origin`.
  std::string endpoints_json(const std::string& backend_origin) const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Process> program_;
  nlohmann::json endpoints_;
};

// Starts gnome-keyring's Secret Service on the bus of `env`, unlocked, and
// waits until it is on the bus. It ends with that bus.
void start_unlocked_keyring(const Environment& env);

}  // namespace zl::e2e
