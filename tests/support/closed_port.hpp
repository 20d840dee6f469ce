// A loopback port where nothing listens, held for the test's lifetime: a
// socket bound to it that never listens, so connections are refused and no
// other process can take the port meanwhile (a closed server's port could be).
#pragma once

#include <string>

namespace zl::testing {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string origin() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace zl::testing
