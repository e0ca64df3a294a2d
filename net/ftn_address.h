#pragma once

#include <cstddef>
#include <cstdint>

/// An FTN address, zone:net/node.point; point 0 is the node itself.
struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};
/// Two addresses are the same when all four parts are.
bool operator==(const FtnAddress& a, const FtnAddress& b);

/// An address whose parts may be `*` (any): `21:5/*`, `21:1/666`.
struct FtnPattern {
  FtnAddress address;
  bool anyNet = false;    ///< net is `*`
  bool anyNode = false;   ///< node is `*`
  bool anyPoint = false;  ///< point is `*`, or the pattern ends at a `*`
};
