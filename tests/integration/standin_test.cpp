/*
 * Runs standin::Server on a loopback port and talks to it with a real httplib client. The tests
 * register bodies by path, set faults that spoil later answers, and read back the counts of
 * requests and connections the server keeps. The last one serves a generated file tree and checks
 * each body and digest as received.
 */
#include "standin/server.hpp"
#include "standin/files.hpp"
#include "platform/digests.hpp"

#include <gtest/gtest.h>

namespace zl {
namespace {

TEST(StandinServerTest, ServesLogsAndMisbehaves) {
  standin::Server server;
  server.serve("/a.txt", "hello world");
  httplib::Client client("127.0.0.1", server.port());

  auto res = client.Get("/a.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello world");
  EXPECT_EQ(client.Get("/missing")->status, 404);

  server.fault("/a.txt", {.kind = standin::Fault::Kind::Status, .status = 503, .times = 1});
  EXPECT_EQ(client.Get("/a.txt")->status, 503);
  EXPECT_EQ(client.Get("/a.txt")->status, 200);  // the fault was for one request

  // Only 4 of the 11 bytes are sent, so the client reports a failed request instead of a short
  // body.
  server.fault("/a.txt", {.kind = standin::Fault::Kind::CutBody, .keep_bytes = 4, .times = {}});
  EXPECT_FALSE(client.Get("/a.txt"));  // body shorter than announced

  server.fault("/a.txt", {.kind = standin::Fault::Kind::WrongBytes, .times = {}});
  auto wrong = client.Get("/a.txt");
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->body, "hello world");
  // The length stays right, so a size check alone would not notice the wrong content.
  EXPECT_EQ(wrong->body.size(), 11u);

  server.fault("/a.txt", {.kind = standin::Fault::Kind::Drop, .times = {}});
  EXPECT_FALSE(client.Get("/a.txt"));

  // The faulted requests count too: 200, 503, 200, cut, wrong bytes and dropped make six. The
  // request for /missing belongs to another path.
  EXPECT_EQ(server.request_count("/a.txt"), 6u);
  // Only a lower bound, since cut and dropped answers can make the client connect again.
  EXPECT_GE(server.connection_count(), 1u);
  server.clear_log();
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace zl

namespace zl {
namespace {

TEST(StandinServerTest, CountsConnectionsNotRequests) {
  standin::Server server;
  server.serve("/a", "a");
  httplib::Client reused("127.0.0.1", server.port());
  // Without keep-alive the client would open a connection for each request and the count below
  // would not stay at 1.
  reused.set_keep_alive(true);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reused.Get("/a"));
  EXPECT_EQ(server.connection_count(), 1u);
  httplib::Client another("127.0.0.1", server.port());
  ASSERT_TRUE(another.Get("/a"));
  EXPECT_EQ(server.connection_count(), 2u);
  EXPECT_EQ(server.request_count("/a"), 6u);
}

TEST(StandinServerTest, ServesAGeneratedFileTreeWithItsDigests) {
  const auto files = standin::generate_files("/objects", 20, 0, 3000, 42);
  const auto again = standin::generate_files("/objects", 20, 0, 3000, 42);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(*files[i].body, *again[i].body);  // same seed, same tree
  standin::Server server;
  standin::serve_files(server, files);
  httplib::Client client("127.0.0.1", server.port());
  for (const auto& f : files) {
    auto res = client.Get(f.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, *f.body);
    // The digests are taken from the received body, so they cover what was delivered as well as
    // what was generated.
    EXPECT_EQ(f.sha1, hash::sha1_hex(res->body));
    EXPECT_EQ(f.sha256, hash::sha256_hex(res->body));
  }
  EXPECT_EQ(files[3].path, "/objects/0003.bin");
}

}  // namespace
}  // namespace zl
