// Test support: ports on 127.0.0.1 where a service fails in the two ways a network does: nothing
// listens (connections are refused), or the kernel takes connections and nobody ever answers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vostra::test {

// A bound (and, when asked, listening) socket on an ephemeral port of 127.0.0.1.
inline int BoundLoopbackSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A port on which nothing listens: connections are refused.
inline int ClosedPort() {
  int port = 0;
  close(BoundLoopbackSocket(port));
  return port;
}

// Takes connections (the kernel completes them) and never answers, while it lives.
class SilentServer {
 public:
  SilentServer() : fd_(BoundLoopbackSocket(port_)) { listen(fd_, 64); }
  ~SilentServer() { close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
};

}  // namespace vostra::test
