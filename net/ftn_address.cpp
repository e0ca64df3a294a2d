/*
 * Parses and formats FTN addresses and matches them against patterns whose last parts may be
 * stars. The parsers chain small readers that each move a shared `text` pointer past what they
 * took, and they succeed only when the chain ends exactly at `end`. Results are built in a local
 * value and copied out last, so a failed parse leaves the caller's value untouched.
 */
#include "net/ftn_address.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads a decimal part of 1 to 5 digits at `text` up to `end`, stopping at
// the first other byte; false when there is no digit or it exceeds 65535.
bool Part(const char*& text, const char* end, std::uint16_t& value) {
  unsigned long number = 0;
  const char* start = text;
  // Going on to a sixth digit is what lets a part that is too long be refused, even "000001",
  // while `number` stays below 1000000 and cannot overflow.
  while (text < end && *text >= '0' && *text <= '9' && text - start < 6) {
    number = number * 10 + static_cast<unsigned long>(*text - '0');
    ++text;
  }
  if (text == start || text - start > 5 || number > 65535) return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool Take(const char*& text, const char* end, char c) {
  if (text == end || *text != c) return false;
  ++text;
  return true;
}

bool Star(const char*& text, const char* end) {
  if (text + 1 != end || *text != '*') return false;
  ++text;
  return true;
}

}  // namespace

bool operator==(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node &&
         a.point == b.point;
}

bool ParseFtnAddress(const char* text, std::size_t length, FtnAddress& out) {
  const char* end = text + length;
  FtnAddress a;
  if (!Part(text, end, a.zone) || !Take(text, end, ':') ||
      !Part(text, end, a.net) || !Take(text, end, '/') ||
      !Part(text, end, a.node)) {
    return false;
  }
  // Without a dot the point stays 0; with one, digits must follow, so "21:1/100." fails.
  if (Take(text, end, '.') && !Part(text, end, a.point)) return false;
  if (text != end || a.zone == 0 || a.net == 0) return false;
  out = a;
  return true;
}

bool ParseFtnAddressOfAnyZone(const char* text, std::size_t length,
                              FtnAddress& out) {
  // A colon anywhere leaves the decision to the strict parser: "0:1/666" is refused, while "1/666"
  // is read with zone 0.
  if (std::memchr(text, ':', length) != nullptr) {
    return ParseFtnAddress(text, length, out);
  }
  const char* end = text + length;
  FtnAddress a;
  if (!Part(text, end, a.net) || !Take(text, end, '/') ||
      !Part(text, end, a.node)) {
    return false;
  }
  if (Take(text, end, '.') && !Part(text, end, a.point)) return false;
  if (text != end || a.net == 0) return false;
  out = a;
  return true;
}

bool ParseFtnAddress(const char* text, FtnAddress& out) {
  return ParseFtnAddress(text, std::strlen(text), out);
}

void FormatFtnAddress(const FtnAddress& a,
                      char (&out)[kFtnAddressTextLimit + 1]) {
  if (a.point != 0) {
    std::snprintf(out, sizeof out, "%u:%u/%u.%u", a.zone, a.net, a.node,
                  a.point);
  } else {
    std::snprintf(out, sizeof out, "%u:%u/%u", a.zone, a.net, a.node);
  }
}

bool ParseFtnPattern(const char* text, std::size_t length, FtnPattern& out) {
  const char* end = text + length;
  FtnPattern p;
  if (!Part(text, end, p.address.zone) || p.address.zone == 0 ||
      !Take(text, end, ':')) {
    return false;
  }
  // A star also sets the flags of the parts after it. A node with nothing behind it sets
  // `anyPoint`, so "21:1/666" covers 21:1/666.3, but "21:1/666.0" names the node alone.
  if (Star(text, end)) {
    p.anyNet = p.anyNode = p.anyPoint = true;
  } else if (!Part(text, end, p.address.net) || p.address.net == 0 ||
             !Take(text, end, '/')) {
    return false;
  } else if (Star(text, end)) {
    p.anyNode = p.anyPoint = true;
  } else if (!Part(text, end, p.address.node)) {
    return false;
  } else if (text == end) {
    p.anyPoint = true;
  } else if (!Take(text, end, '.')) {
    return false;
  } else if (Star(text, end)) {
    p.anyPoint = true;
  } else if (!Part(text, end, p.address.point)) {
    return false;
  }
  if (text != end) return false;
  out = p;
  return true;
}

bool Matches(const FtnPattern& p, const FtnAddress& a) {
  // Parts under a star are still 0 in the pattern, so their flags must override the comparison.
  // The zone has no flag and must be equal.
  return p.address.zone == a.zone && (p.anyNet || p.address.net == a.net) &&
         (p.anyNode || p.address.node == a.node) &&
         (p.anyPoint || p.address.point == a.point);
}
