/*
 * Chains one running hash through a row's handle, text and, when known, its add time and user,
 * then masks it down to the printed id.
 */
#include "sysop/row_id.h"

#include <cstdio>
#include <cstring>

namespace {

// FNV-1a: short, and spread well enough for twelve rows.
constexpr unsigned kOffset = 2166136261u;
constexpr unsigned kPrime = 16777619u;

unsigned Hash(unsigned hash, const void* bytes, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * kPrime;
  return hash;
}

// Without the terminator, "ab" then "c" would hash like "a" then "bc".
unsigned HashText(unsigned hash, const char* text) {
  return Hash(hash, text, std::strlen(text) + 1);  // the end counts too
}

}  // namespace

unsigned RowId(const WallEntry& entry, const RowRecord& record) {
  unsigned hash = HashText(HashText(kOffset, entry.name), entry.text);
  // A line's id changes once its record becomes known, so compare ids only after matching the log.
  if (record.known) {
    char time[24];
    std::snprintf(time, sizeof time, "%lld", record.added.time);
    hash = HashText(HashText(hash, time), record.added.user);
  }
  return hash & kLineIdMask;
}

void FormatRowId(unsigned id, char (&out)[kLineIdDigits + 1]) {
  // Pads with zeros: 0x2a gives "00002a".
  std::snprintf(out, sizeof out, "%06x", id & kLineIdMask);
}
