// The server probe against real loopback sockets: listeners that accept,
// ports that refuse, a listener whose queue is full (connects hang), names
// that do not resolve; and the ranking of what it measured.
#include "core/launch/server_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"
#include "support/zl_invoke.hpp"

namespace zl::core {
namespace {

// A TCP socket on 127.0.0.1 with an ephemeral port; listening unless asked not to.
class LoopbackPort {
 public:
  // sin_port stays zero from the empty initialiser, so bind lets the kernel pick a free port, and
  // getsockname has to run after bind to learn which one. With listen false the port is held but a
  // connect to it is refused.
  explicit LoopbackPort(bool listen, int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listen) ::listen(fd_, backlog);
  }
  ~LoopbackPort() { close(); }
  // Setting fd_ back to -1 makes a second call harmless: the destructor also closes, and by then
  // the same descriptor number may belong to another socket.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port nothing listens on: bound to learn a free number, then closed.
uint16_t refused_port() {
  // The return value is read before p is destroyed, so the caller gets the number of a port that
  // is closed by the time it is used.
  LoopbackPort p(false);
  return p.port();
}

// Resolving and connecting stay real. Only the waiting is cut: a short connect timeout, and a
// pause that returns at once.
ProbeNet quick_net(std::chrono::milliseconds timeout = std::chrono::milliseconds(300)) {
  ProbeNet net = system_probe_net();
  net.connect_timeout = timeout;
  net.pause = [](std::chrono::milliseconds) {};
  return net;
}

TEST(ServerProbeTest, LatencyIsTheUpperMedianAndLossCountsFailures) {
  const ServerEndpoint e{"h", 1, std::nullopt, "eu"};
  // Sorted, the samples are 30, 40, 45, 50; the upper of the two middle values is 45, where an
  // average would give 42.5.
  const auto four = probe_summary(e, {30, 50, 40, 45}, 0);
  EXPECT_EQ(four.latency_ms, 45u);
  EXPECT_EQ(four.loss, 0.0f);
  // Two answers and two failures make four attempts, so the loss is 2 / 4 = 0.5. The samples hold
  // answered attempts only.
  const auto two = probe_summary(e, {30, 50}, 2);
  EXPECT_EQ(two.latency_ms, 50u);
  EXPECT_EQ(two.loss, 0.5f);
  // With no samples there is no latency at all rather than a zero, which would rank as the
  // fastest.
  const auto none = probe_summary(e, {}, 4);
  EXPECT_FALSE(none.reachable);
  EXPECT_FALSE(none.latency_ms);
  EXPECT_EQ(none.loss, 1.0f);
  EXPECT_EQ(none.attempts, 4u);
  EXPECT_EQ(none.region, "eu");

  // A lost attempt weighs 250 ms: 100 ms always answered beats 20 ms with one loss.
  auto steady = probe_summary({"steady", 1, std::nullopt, std::nullopt}, {100, 100, 100, 100}, 0);
  auto lossy = probe_summary({"lossy", 1, std::nullopt, std::nullopt}, {20, 20, 20}, 1);
  EXPECT_TRUE(compare_probe_results(steady, lossy));
  // Checked both ways round because the comparison orders a list: true means the first argument
  // goes first, so the swapped call must be false.
  EXPECT_FALSE(compare_probe_results(lossy, steady));
  EXPECT_TRUE(compare_probe_results(lossy, none));
}

TEST(ServerProbeTest, RealSocketsAreRankedBestFirstWithUnreachableLastInOrder) {
  // Nothing calls accept on either listener. The kernel completes the handshakes itself and queues
  // them, and a backlog of 16 has room for the four attempts of a probe, so both count as
  // reachable.
  LoopbackPort accepting(true);
  LoopbackPort silent(true);  // accepts the connection, never reads or answers
  const uint16_t refused = refused_port();
  // A listener with a full queue: further connects are left hanging.
  LoopbackPort full(true, 0);
  // Linux still queues one finished connection for a backlog of 0. This socket takes that place
  // and is never accepted, which leaves no room for the probe.
  int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(full.port());
    ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // The dead endpoints come first on purpose, so the ranking has to move them behind the live ones
  // while keeping "refused" ahead of "unresolvable".
  const std::vector<ServerEndpoint> endpoints = {
      {"127.0.0.1", refused, "refused", std::nullopt},
      {"name.invalid", 25565, "unresolvable", std::nullopt},
      {"127.0.0.1", accepting.port(), "accepting", "ru"},
      {"127.0.0.1", silent.port(), "silent", std::nullopt},
  };
  const auto results = probe_servers(endpoints, quick_net());
  ASSERT_EQ(results.size(), 4u);
  // Either live listener may turn out faster on loopback, so the first two places are checked
  // without naming who holds them.
  EXPECT_TRUE(results[0].reachable && results[1].reachable);
  EXPECT_EQ(results[0].loss, 0.0f);
  EXPECT_EQ(results[1].loss, 0.0f);
  EXPECT_EQ(results[2].label, "refused");
  EXPECT_EQ(results[3].label, "unresolvable");
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(results[i].reachable);
    EXPECT_EQ(results[i].loss, 1.0f);
    EXPECT_EQ(results[i].attempts, 4u);
  }

  // The hanging connects cost the whole (here shortened) timeout and count as lost.
  const auto hung = probe_endpoint({"127.0.0.1", full.port(), std::nullopt, std::nullopt}, quick_net(std::chrono::milliseconds(100)));
  EXPECT_FALSE(hung.reachable);
  EXPECT_EQ(hung.loss, 1.0f);
  ::close(filler);

  EXPECT_TRUE(probe_servers({}, quick_net()).empty());
}

TEST(ServerProbeTest, AnAddressThatRefusesIsPassedForTheNextOne) {
  LoopbackPort accepting(true);
  const uint16_t refused = refused_port();
  ProbeNet net = quick_net();
  std::vector<uint16_t> tried;
  // One host name stands for two addresses here, the refusing one first.
  net.resolve = [&](const std::string&, uint16_t) {
    auto first = platform::resolve_tcp("127.0.0.1", refused);
    auto second = platform::resolve_tcp("127.0.0.1", accepting.port());
    first.insert(first.end(), second.begin(), second.end());
    return first;
  };
  // The real connect is copied out before net.connect is replaced; a wrapper calling net.connect
  // would call itself.
  const auto connect = net.connect;
  net.connect = [&](const platform::SocketAddress& a, std::chrono::milliseconds t) {
    tried.push_back(ntohs(reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_port));
    return connect(a, t);
  };
  const auto result = probe_endpoint({"two.addresses", 1, std::nullopt, std::nullopt}, net);
  EXPECT_TRUE(result.reachable);
  EXPECT_EQ(result.loss, 0.0f);
  // Four attempts over two addresses give 4 * 2 = 8 connects: each attempt starts again at the
  // refusing address. A refusal followed by a success within one attempt is no loss.
  EXPECT_EQ(tried.size(), 8u);
  EXPECT_EQ(tried[0], refused);
  EXPECT_EQ(tried[1], accepting.port());
}

TEST(ServerProbeTest, ThroughTheCommand) {
  testing::TempDir home;
  LoopbackPort accepting(true);
  const uint16_t refused = refused_port();
  // The library turns a braced list into an object when each element is a pair starting with a
  // string, and into an array otherwise, so the brace depth matters here. The "future" key shows
  // that unknown fields are accepted.
  const std::string args = nlohmann::json{
      {"endpoints",
       {{{"host", "127.0.0.1"}, {"port", refused}},
        {{"host", "127.0.0.1"},
         {"port", accepting.port()},
         {"label", "main"},
         {"region", "eu"},
         {"future", true}}}}}.dump();
  const auto run = testing::run_zl_invoke(home.path(), "probe_servers", args);
  ASSERT_EQ(run.status, 0) << run.err;
  // ordered_json keeps the keys as they were written; plain json would sort them and hide a change
  // of order.
  const auto answer = nlohmann::ordered_json::parse(run.answer());
  ASSERT_EQ(answer.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& item : answer[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "region", "label", "reachable", "latencyMs", "loss",
                                            "attempts"}));
  EXPECT_EQ(answer[0]["label"], "main");
  EXPECT_EQ(answer[0]["reachable"], true);
  EXPECT_TRUE(answer[0]["latencyMs"].is_number_unsigned());
  // The refused endpoint was sent first and is answered last. Its missing values are written as
  // null, not left out.
  EXPECT_EQ(answer[1]["port"], refused);
  EXPECT_TRUE(answer[1]["latencyMs"].is_null() && answer[1]["region"].is_null());
  EXPECT_EQ(answer[1]["loss"], 1.0);

  // One port above 65535 fails the whole command, although the first endpoint is valid. The error
  // text is looked for in the standard output.
  const auto bad = testing::run_zl_invoke(home.path(), "probe_servers",
                                          R"({"endpoints":[{"host":"a","port":1},{"host":"b","port":70000}]})");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find("invalid args `endpoints` for command `probe_servers`: invalid value: integer `70000`, "
                         "expected u16"),
            std::string::npos)
      << bad.out;
  const auto no_port = testing::run_zl_invoke(home.path(), "probe_servers", R"({"endpoints":[{"host":"a"}]})");
  EXPECT_NE(no_port.out.find("missing field `port`"), std::string::npos) << no_port.out;
  const auto wrong = testing::run_zl_invoke(home.path(), "probe_servers", R"({"endpoints":["a"]})");
  EXPECT_NE(wrong.out.find("expected struct ServerEndpoint"), std::string::npos) << wrong.out;
}

}  // namespace
}  // namespace zl::core
