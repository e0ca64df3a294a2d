// A settings file of any bytes, fed in any pieces: every Get stays inside
// its buffer and its limit, the pieces never change what is read, a cleared
// table forgets the last file, and what is read is what the file says by the
// rules in settings_table.h, worked out here the slow way from whole lines.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wall/settings_table.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Setting {
  std::string key;
  std::string value;
};

// The keys the table keeps: the wall's.
std::vector<std::string> WallKeys() {
  std::vector<std::string> keys;
  for (int i = 1; i <= 12; ++i) {
    keys.push_back("WhoSay" + std::to_string(i));
    keys.push_back("WhatSay" + std::to_string(i));
  }
  keys.push_back("Scrolldelay");
  return keys;
}

// The file read line by line with no memory limit of its own.
std::vector<Setting> Expected(const std::string& file) {
  static const std::vector<std::string> wallKeys = WallKeys();
  std::vector<Setting> settings;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(start, end - start);
    start = end + 1;

    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    bool known = false;
    for (const Setting& s : settings) known = known || s.key == key;
    bool kept = false;
    for (const std::string& wallKey : wallKeys) kept = kept || wallKey == key;
    if (known || !kept) continue;
    std::string value = line.substr(equals + 3, SettingsTable::kMaxValueLength);
    value = value.substr(0, value.find('\0'));
    settings.push_back({key, value});
  }
  return settings;
}

std::string ExpectedValue(const std::vector<Setting>& settings,
                          const std::string& key) {
  for (const Setting& s : settings) {
    if (s.key == key) return s.value;
  }
  return "";
}

constexpr unsigned char kUntouched = 0xA5;

// Get into an 81-byte buffer; checks it wrote a terminated value of at most
// `limit` characters and not one byte past it.
std::string CheckedGet(const SettingsTable& table, const char* key, int limit) {
  unsigned char buffer[SettingsTable::kMaxValueLength + 1];
  std::memset(buffer, kUntouched, sizeof buffer);
  table.Get(key, reinterpret_cast<char*>(buffer), limit);
  const void* end =
      std::memchr(buffer, '\0', static_cast<std::size_t>(limit) + 1);
  Require(end != nullptr);
  const std::size_t length =
      static_cast<std::size_t>(static_cast<const unsigned char*>(end) - buffer);
  Require(length <= static_cast<std::size_t>(limit));
  // One compare, not a loop: this runs thousands of times an input, and
  // every compare in the loop would be traced.
  static const auto untouched = [] {
    std::array<unsigned char, sizeof buffer> bytes;
    bytes.fill(kUntouched);
    return bytes;
  }();
  Require(std::memcmp(buffer + length + 1, untouched.data(),
                      sizeof buffer - length - 1) == 0);
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

// A fixed generator: the same input always falls into the same pieces.
std::uint64_t Next(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 33;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::uint64_t pieces = input.ConsumeIntegral<std::uint64_t>();
  std::vector<std::string> keys = WallKeys();
  const int chosen = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < chosen; ++i) {
    keys.push_back(input.ConsumeRandomLengthString(40));
  }
  const std::string file = input.ConsumeRemainingBytesAsString();

  // Whole, in pieces of 0 to 16 bytes or now and then a long run, and into a
  // table that has read another file first.
  static SettingsTable whole;
  whole.Clear();
  whole.Feed(file.data(), file.size());
  whole.Finish();

  static SettingsTable split;
  split.Clear();
  for (std::size_t at = 0; at < file.size();) {
    const std::uint64_t roll = Next(pieces);
    std::size_t n = roll % 8 == 0 ? roll % 300 : roll % 17;
    if (n > file.size() - at) n = file.size() - at;
    split.Feed(file.data() + at, n);
    at += n;
  }
  split.Finish();

  // It holds the last input and a line left open after it (see the end).
  static SettingsTable reused;
  reused.Clear();
  reused.Feed(file.data(), file.size());
  reused.Finish();

  const std::vector<Setting> expected = Expected(file);
  for (const std::string& key : keys) {
    // A key reads as far as its first NUL, as a C string.
    const std::string value =
        ExpectedValue(expected, key.substr(0, key.find('\0')));
    for (int limit = 0; limit <= SettingsTable::kMaxValueLength; ++limit) {
      const std::string got = CheckedGet(whole, key.c_str(), limit);
      Require(got == value.substr(0, static_cast<std::size_t>(limit)));
      Require(CheckedGet(split, key.c_str(), limit) == got);
    }
    Require(CheckedGet(reused, key.c_str(), SettingsTable::kMaxValueLength) ==
            value);
  }
  // Every key the file holds, whole: the limits are covered above.
  for (const Setting& s : expected) {
    const char* key = s.key.c_str();
    Require(CheckedGet(whole, key, SettingsTable::kMaxValueLength) == s.value);
    Require(CheckedGet(split, key, SettingsTable::kMaxValueLength) == s.value);
    Require(CheckedGet(reused, key, SettingsTable::kMaxValueLength) == s.value);
  }

  // Half a line that the next Clear must drop, with no Finish to end it.
  static const char kHalf[] = "WhoSay1 = stale";
  reused.Feed(kHalf, sizeof kHalf - 1);
  return 0;
}
