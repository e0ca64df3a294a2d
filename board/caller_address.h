#pragma once

#include <netinet/in.h>

#include <cstddef>

/// Room for a caller's address as text, with its terminator.
inline constexpr std::size_t kCallerAddressSize = INET6_ADDRSTRLEN;

/// Writes the address the caller on socket `fd` calls from into `out`, as
/// text ("127.0.0.2", "2001:db8::1"; an IPv4 caller reaching an IPv6 socket
/// as IPv4, so one caller has one address whichever socket took the call).
/// False, `out` untouched, when `fd` is no TCP socket: a terminal, a pipe, a
/// socket of this machine alone.
bool ReadCallerAddress(int fd, char (&out)[kCallerAddressSize]);
