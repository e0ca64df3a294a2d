// A drop file of any bytes: the reader stays inside its input, takes what
// the DOOR32.SYS rules in door32_file.h take, worked out here the slow way
// from whole lines, and every fault it reports can be described.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/door32_file.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// A whole number with blanks around it, and small enough to hold.
bool Number(const std::string& line, long long& value) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const std::size_t last = line.find_last_not_of(" \t");
  std::string digits = line.substr(first, last - first + 1);
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoll(digits) * (negative ? -1 : 1);
  return true;
}

// Whether the text is a DOOR32.SYS the door serves, and what it says.
bool Expected(const std::string& text, Door32& door) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() < 11 || lines.size() > 12) return false;
  if (lines.size() == 12 && !Blank(lines[11])) return false;
  return Number(lines[0], door.commType) && Number(lines[1], door.handle) &&
         Number(lines[8], door.minutesLeft) &&
         (door.commType == 0 || door.commType == 2) && door.minutesLeft >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Exactly the input's bytes, so that a read past them is caught.
  std::vector<char> bytes(data, data + size);
  Door32 door;
  const Door32Error error = ParseDoor32(bytes.data(), bytes.size(), door);

  Door32 expected;
  const bool fine = Expected(std::string(bytes.begin(), bytes.end()), expected);
  Require(fine == !error);
  if (fine) {
    Require(door.commType == expected.commType);
    Require(door.handle == expected.handle);
    Require(door.minutesLeft == expected.minutesLeft);
    Require(SecondsLeft(door) >= 0);
  }
  char text[256];
  std::memset(text, 'x', sizeof text);
  DescribeDoor32Error(error, text, sizeof text);
  Require(std::memchr(text, '\0', sizeof text) != nullptr);
  return 0;
}
