// A log of any bytes, read from its end through a buffer of any size: the
// reader gives exactly the file's lines, newest first, but for empty ones
// and those too long for the buffer; a line it reads as a log line is one
// the log writes, byte for byte; and matching a wall against the lines
// never gives a row a line of another handle or text.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/wall_log.h"
#include "sysop/log_match.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The lines the reader must give, newest first, worked out the slow way.
std::vector<std::string> Expected(const std::string& log, std::size_t size) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (!line.empty() && line.size() < size) lines.insert(lines.begin(), line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte sizes the buffer, so that lines cross its edges often.
  const std::size_t buffer = 2 + data[0] % 96;
  const std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int fd = memfd_create("log", MFD_CLOEXEC);
  Require(fd >= 0);
  Require(write(fd, log.data(), log.size()) ==
          static_cast<ssize_t>(log.size()));

  std::vector<char> chunk(buffer);
  LogReader reader(chunk.data(), chunk.size());
  Require(reader.Start(fd));
  std::vector<std::string> given;
  std::vector<LogLine> parsed;
  const char* line = nullptr;
  std::size_t length = 0;
  while (reader.Previous(line, length)) {
    Require(line >= chunk.data() &&
            line + length <= chunk.data() + chunk.size());
    given.emplace_back(line, length);
    LogLine read;
    if (!ParseLogLine(line, length, read)) continue;
    parsed.push_back(read);
    char out[kLogLineCapacity];
    std::string written(out, FormatLogLine(read, out));
    std::string original(line, length);
    if (original.back() == '\r') original.pop_back();
    Require(written == original + "\n");
  }
  close(fd);
  Require(given == Expected(log, buffer));

  // A wall of the lines read, oldest at the top, so that rows match.
  WallList list{};
  for (std::size_t i = 0; i < parsed.size() && i < kWallSize; ++i) {
    WallEntry& entry = list.Entry(kWallSize - static_cast<int>(i));
    std::strncpy(entry.name, parsed[i].handle, sizeof entry.name - 1);
    std::strncpy(entry.text, parsed[i].text, sizeof entry.text - 1);
  }
  RowMatcher matcher(list);
  for (const LogLine& read : parsed) {
    if (!matcher.Feed(read)) break;
  }
  for (int n = 1; n <= kWallSize; ++n) {
    const RowRecord& row = matcher.Row(n);
    if (!row.known) continue;
    Require(std::strcmp(row.added.handle, list.Entry(n).name) == 0);
    Require(std::strcmp(row.added.text, list.Entry(n).text) == 0);
    Require(row.added.kind == LogLine::kAdd);
  }
  return 0;
}
