/*
 * Checks the caller's address against real sockets on the loopback interface, with no mock in
 * between. Accepted builds a listener and a client, connects them within this one thread and
 * returns the server's end, which the first test hands to ReadCallerAddress. The second test
 * passes descriptors that have no TCP peer and looks that the buffer keeps its old text. Fd
 * objects own the descriptors, so a failed assertion that leaves a test early still closes them.
 */
#include "board/caller_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A descriptor closed when the test is done with it.
struct Fd {
  // -1 means none is held, so an Fd whose socket was never made closes nothing.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Fills a sockaddr_storage through the view that fits the family. Port 0 leaves the choice of a
// free port to the system when the address is bound.
sockaddr_storage Address(int family, const char* text, unsigned short port) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto& four = reinterpret_cast<sockaddr_in&>(address);
    four.sin_family = AF_INET;
    four.sin_port = htons(port);
    inet_pton(AF_INET, text, &four.sin_addr);
  } else {
    auto& six = reinterpret_cast<sockaddr_in6&>(address);
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &six.sin6_addr);
  }
  return address;
}

// The length of the real structure for the family, not of the sockaddr_storage around it.
socklen_t LengthOf(int family) {
  return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// The server's end of a connection to a listener of `listenFamily` at
// `listenAt`, made from a client of `clientFamily` bound to `from` and
// connecting to `to`: what inetd hands the door. -1, with the reason in
// `why`, where this machine cannot make it (no IPv6, say).
int Accepted(int listenFamily, const char* listenAt, int clientFamily,
             const char* from, const char* to, Fd& listener, Fd& client,
             std::string& why) {
  listener.fd = socket(listenFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
  client.fd = socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener.fd < 0 || client.fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (listenFamily == AF_INET6) {
    const int both = 0;  // IPv4 callers too, as a dual-stack listener takes them
    setsockopt(listener.fd, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
  }
  // Bound to port 0, then getsockname overwrites `at` with the port the system chose. That port is
  // read below for the client's target, so concurrent runs do not fight over a fixed number.
  sockaddr_storage at = Address(listenFamily, listenAt, 0);
  socklen_t length = LengthOf(listenFamily);
  if (bind(listener.fd, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
      listen(listener.fd, 1) != 0 ||
      getsockname(listener.fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    why = std::string("listen at ") + listenAt + ": " + std::strerror(errno);
    return -1;
  }
  const unsigned short port = ntohs(listenFamily == AF_INET
                                        ? reinterpret_cast<sockaddr_in&>(at).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(at).sin6_port);
  sockaddr_storage source = Address(clientFamily, from, 0);
  sockaddr_storage target = Address(clientFamily, to, port);
  if (bind(client.fd, reinterpret_cast<sockaddr*>(&source), LengthOf(clientFamily)) != 0 ||
      connect(client.fd, reinterpret_cast<sockaddr*>(&target), LengthOf(clientFamily)) != 0) {
    why = std::string("connect from ") + from + ": " + std::strerror(errno);
    return -1;
  }
  // The connection already waits in the listener's backlog, so connect could return before this
  // call and no second thread is needed.
  return accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST(CallerAddress, IsThePeersAddressOfATcpSocket) {
  const struct {
    const char* label;
    int listenFamily;
    const char* listenAt;
    int clientFamily;
    const char* from;
    const char* to;
    const char* address;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.2", "127.0.0.1", "127.0.0.2"},
      // A dual-stack listener sees ::ffff:127.0.0.3.
      {"IPv4 on an IPv6 socket", AF_INET6, "::", AF_INET, "127.0.0.3", "127.0.0.1",
       "127.0.0.3"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1", "::1", "::1"},
  };
  for (const auto& c : cases) {
    Fd listener, client, server;
    std::string why;
    server.fd = Accepted(c.listenFamily, c.listenAt, c.clientFamily, c.from, c.to,
                         listener, client, why);
    // Only a case with an IPv6 client may be skipped; a failure in the other cases ends the test.
    if (server.fd < 0 && c.clientFamily == AF_INET6) {
      std::printf("%s: skipped, no IPv6 loopback here (%s)\n", c.label, why.c_str());
      continue;
    }
    ASSERT_GE(server.fd, 0) << c.label << ": " << why;
    char address[kCallerAddressSize];
    ASSERT_TRUE(ReadCallerAddress(server.fd, address)) << c.label;
    EXPECT_STREQ(address, c.address) << c.label;
  }
}

TEST(CallerAddress, IsNoneOfALineThatIsNoTcpSocket) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  Fd in{ends[0]}, out{ends[1]};
  // `ends` can be used again: `in` and `out` hold copies of the pipe's two descriptors.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Fd local{ends[0]}, other{ends[1]};
  Fd null{open("/dev/null", O_RDWR | O_CLOEXEC)};
  // The Unix socket has a peer, so it gets past getpeername and is refused for its family. For the
  // pipe, /dev/null and -1 getpeername itself fails.
  for (const int fd : {in.fd, local.fd, null.fd, -1}) {
    char address[kCallerAddressSize] = "untouched";
    EXPECT_FALSE(ReadCallerAddress(fd, address)) << fd;
    EXPECT_STREQ(address, "untouched") << fd;
  }
}

}  // namespace
