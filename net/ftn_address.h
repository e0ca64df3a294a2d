#pragma once

#include <cstddef>
#include <cstdint>

/// An FTN address, zone:net/node.point; point 0 is the node itself.
struct FtnAddress {
  std::uint16_t zone = 0;   ///< 1 and up
  std::uint16_t net = 0;    ///< 1 and up
  std::uint16_t node = 0;   ///< 0 is a net's host
  std::uint16_t point = 0;  ///< 0: the node itself
};

/// Two addresses are the same when all four parts are.
bool operator==(const FtnAddress& a, const FtnAddress& b);

/// The longest address written: "65535:65535/65535.65535".
inline constexpr std::size_t kFtnAddressTextLimit = 23;

/// Reads exactly `zone:net/node` or `zone:net/node.point` (decimal, each
/// part 0 to 65535, zone and net not 0) from `length` bytes at `text`;
/// false for anything else.
bool ParseFtnAddress(const char* text, std::size_t length, FtnAddress& out);

/// The same, or `net/node` or `net/node.point` with no zone, as older
/// software writes an address in a message: its zone then 0, for the
/// reader to complete.
bool ParseFtnAddressOfAnyZone(const char* text, std::size_t length,
                              FtnAddress& out);

/// The same for a terminated string.
bool ParseFtnAddress(const char* text, FtnAddress& out);

/// Writes `address` as `zone:net/node`, with `.point` when not 0.
void FormatFtnAddress(const FtnAddress& address,
                      char (&out)[kFtnAddressTextLimit + 1]);

/// An address whose last parts may be `*` (any): `21:5/*`, `21:1/666`,
/// `21:1/100.*`. A pattern of a node matches the node and its points.
struct FtnPattern {
  FtnAddress address;     ///< the parts given
  bool anyNet = false;    ///< `21:*`
  bool anyNode = false;   ///< `21:5/*`
  bool anyPoint = false;  ///< `21:1/100.*`, or no point written
};

/// Reads a pattern: an address, or one whose net, node or point is `*`
/// (and everything after it left out). False for anything else.
bool ParseFtnPattern(const char* text, std::size_t length, FtnPattern& out);

/// True when `address` is one of those `pattern` names.
bool Matches(const FtnPattern& pattern, const FtnAddress& address);
