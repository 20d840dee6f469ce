#include "standin/server.hpp"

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

  server.fault("/a.txt", {.kind = standin::Fault::Kind::CutBody, .keep_bytes = 4, .times = {}});
  EXPECT_FALSE(client.Get("/a.txt"));  // body shorter than announced

  server.fault("/a.txt", {.kind = standin::Fault::Kind::WrongBytes, .times = {}});
  auto wrong = client.Get("/a.txt");
  ASSERT_TRUE(wrong);
  EXPECT_NE(wrong->body, "hello world");
  EXPECT_EQ(wrong->body.size(), 11u);

  server.fault("/a.txt", {.kind = standin::Fault::Kind::Drop, .times = {}});
  EXPECT_FALSE(client.Get("/a.txt"));

  EXPECT_EQ(server.request_count("/a.txt"), 6u);
  EXPECT_GE(server.connection_count(), 1u);
  server.clear_log();
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace zl
