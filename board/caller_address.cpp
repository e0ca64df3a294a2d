/*
 * Turns the peer address of a socket into text. getpeername fills a structure large enough for
 * either family, and the family it reports picks the bytes that inet_ntop formats.
 */
#include "board/caller_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

bool ReadCallerAddress(int fd, char (&out)[kCallerAddressSize]) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    return false;
  }
  int family = peer.ss_family;
  const void* address = nullptr;
  if (family == AF_INET) {
    address = &reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
  } else if (family == AF_INET6) {
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    address = &six;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
      family = AF_INET;
      address = &six.s6_addr[12];
    }
  } else {
    return false;
  }
  // Formatted here first, so that a failure leaves `out` as it was.
  char text[kCallerAddressSize];
  if (inet_ntop(family, address, text, sizeof text) == nullptr) return false;
  std::memcpy(out, text, std::strlen(text) + 1);
  return true;
}
