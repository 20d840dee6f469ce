// Name resolution and a plain TCP connect with a time limit: what the
// server probe measures. Nothing is sent over the connection.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zl::platform {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of `host` for TCP to `port`, in the resolver's order; empty
// when the name does not resolve.
std::vector<SocketAddress> resolve_tcp(const std::string& host, uint16_t port);

// Opens a TCP connection to `address` within `timeout` and closes it at
// once; false when it was refused, unreachable or took too long.
bool tcp_connects(const SocketAddress& address, std::chrono::milliseconds timeout);

}  // namespace zl::platform
