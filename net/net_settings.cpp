/*
 * Turns the text of QUIPWALL.FTN into a NetSettings and words each fault as a line for the
 * caller's report. ReadNetSettings loads the bytes, ReadLines splits them into keys and values,
 * and TakeValue checks a value and stores it. These steps share one Faults, whose count decides
 * the result: a single fault fails the read, yet the values that read right stay in the struct.
 * CheckNetSettings builds on that and looks at the named folders even when other keys are wrong.
 */
#include "net/net_settings.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_io.h"

namespace {

// The values index kKeyNames, kRequired and ReadLines' `seen`, so a new key needs its entry at the
// same place in both tables, and kKeyCount must stay last.
enum Key {
  kAddress,
  kUplink,
  kArea,
  kPassword,
  kSend,
  kReceive,
  kReceiveKind,
  kOrigin,
  kRefuse,
  kKeyCount
};
constexpr const char* kKeyNames[kKeyCount] = {
    "Address", "Uplink",      "Area",   "Password", "Send",
    "Receive", "ReceiveKind", "Origin", "Refuse"};
// ReceiveKind's default is the outbound every tosser writes a point's mail
// into: a plain folder named so by mistake has nothing read from it, where
// an outbound taken for a plain folder would have other nodes' packets
// judged and its lists passed over.
constexpr bool kRequired[kKeyCount] = {true, true,  true, false, true,
                                       true, false, true, false};

// Counts faults and tells each to the report.
struct Faults {
  ProblemReport report;
  void* context;
  int count = 0;

  // Counts even when `report` is null, so the result never depends on who listens. The precisions
  // keep `n` inside the buffer: 14 bytes of file name, up to 66 of key and 203 of value make 283
  // of 512, so `sizeof line - n` cannot wrap.
  void Add(const char* key, const char* what, const char* value = nullptr) {
    ++count;
    if (report == nullptr) return;
    char line[512];
    int n = std::snprintf(line, sizeof line, "%s: ", kNetSettingsFileName);
    if (key != nullptr) {
      n += std::snprintf(line + n, sizeof line - n, "%.64s: ", key);
    }
    if (value != nullptr) {
      n += std::snprintf(line + n, sizeof line - n, "'%.200s' ", value);
    }
    std::snprintf(line + n, sizeof line - n, "%s", what);
    report(context, line);
  }
};

// `limit` leaves out the terminator: `out` must hold `limit` + 1 bytes, as password[9] does for 8.
// A value that is too long leaves `out` untouched.
bool Copy(const char* value, std::size_t length, char* out, std::size_t limit) {
  if (length > limit) return false;
  std::memcpy(out, value, length);
  out[length] = '\0';
  return true;
}

// The bytes from `start` to `end`, cut to `limit`, as a fault names them.
void CopyCut(const char* start, const char* end, char* out, std::size_t limit) {
  const auto length = static_cast<std::size_t>(end - start);
  Copy(start, length < limit ? length : limit, out, limit);
}

// Takes bytes 0x21 to 0x7E only and refuses an empty value, which is why Password tests for length
// 0 itself.
bool IsTag(const char* value, std::size_t length) {
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Spaces and bytes 0x80 to 0xFE pass, tabs do not. An empty value passes too, so callers test the
// length first.
bool IsText(const char* value, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x20 || c == 0x7F || c == 0xFF) return false;
  }
  return true;
}

// Takes Refuse's space-separated patterns.
void ReadRefuse(const char* value, std::size_t length, NetSettings& settings,
                Faults& faults) {
  const char* end = value + length;
  while (value < end) {
    while (value < end && (*value == ' ' || *value == '\t')) ++value;
    const char* start = value;
    while (value < end && *value != ' ' && *value != '\t') ++value;
    if (value == start) break;
    char word[64];
    CopyCut(start, value, word, 63);
    // Tested before the word is parsed: a 65th word ends the list with one fault, whatever it
    // says, and the 64 patterns before it stay.
    if (settings.refuseCount == kRefuseLimit) {
      faults.Add("Refuse", "is past the 64 addresses it may name");
      return;
    }
    if (!ParseFtnPattern(start, static_cast<std::size_t>(value - start),
                         settings.refuse[settings.refuseCount])) {
      faults.Add("Refuse", "is no FTN address or net", word);
      // The count has not moved, so the next word is parsed into the same slot and no gap is left
      // in `refuse`.
      continue;
    }
    ++settings.refuseCount;
  }
}

void TakeValue(int key, const char* value, std::size_t length, NetSettings& s,
               Faults& faults) {
  // `value` points into the file's bytes and has no terminator; the fault texts need this
  // terminated copy.
  char shown[256];
  CopyCut(value, value + length, shown, 255);
  const char* name = kKeyNames[key];
  switch (key) {
    case kAddress:
    case kUplink:
      if (!ParseFtnAddress(value, length,
                           key == kAddress ? s.address : s.uplink)) {
        faults.Add(name, "is no FTN address", shown);
      }
      return;
    case kArea:
      if (!IsTag(value, length) || !Copy(value, length, s.area, kAreaLimit)) {
        faults.Add(name, "is no echo tag (1 to 60 characters, no spaces)",
                   shown);
      }
      return;
    case kPassword:
      if (!IsTag(value, length) && length != 0) {
        faults.Add(name, "holds a space or a control character", shown);
      } else if (!Copy(value, length, s.password, 8)) {
        faults.Add(name, "is longer than 8 characters", shown);
      }
      return;
    case kSend:
    case kReceive:
      // Copy comes last, so a path found wrong leaves its field empty, which CheckNetSettings
      // takes as nothing to look at.
      if (length == 0 || !IsText(value, length) ||
          !Copy(value, length, key == kSend ? s.send : s.receive,
                kNetPathLimit)) {
        faults.Add(name, "is no folder's path", shown);
      }
      return;
    case kReceiveKind:
      // The length is compared first because strncasecmp sees just 6 bytes and would take
      // "folders" as well. A wrong word leaves the default kind in place.
      if (length == 6 && strncasecmp(value, "folder", 6) == 0) {
        s.receiveKind = ReceiveKind::kFolder;
      } else if (length == 8 && strncasecmp(value, "outbound", 8) == 0) {
        s.receiveKind = ReceiveKind::kOutbound;
      } else {
        faults.Add(name,
                   "is neither 'outbound' (the tosser's BSO outbound) nor "
                   "'folder' (a plain folder of packets)",
                   shown);
      }
      return;
    case kOrigin:
      if (length == 0 || !IsText(value, length) ||
          !Copy(value, length, s.origin, kOriginLimit)) {
        faults.Add(name, "is no origin line's text (1 to 50 characters)",
                   shown);
      }
      return;
    case kRefuse:
      ReadRefuse(value, length, s, faults);
      return;
  }
}

// Returns the new start and moves `end` back through the reference. A run of blanks gives start ==
// end.
const char* Trim(const char* start, const char*& end) {
  while (start < end && (*start == ' ' || *start == '\t')) ++start;
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return start;
}

// A faulty line is reported and passed over, so one pass names the faults of all the lines.
void ReadLines(const char* bytes, std::size_t size, NetSettings& s,
               Faults& faults) {
  bool seen[kKeyCount] = {};
  const char* end = bytes + size;
  for (const char* line = bytes; line < end;) {
    const char* stop = static_cast<const char*>(
        std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (stop == nullptr) stop = end;
    const char* next = stop == end ? end : stop + 1;
    // `stop > line` keeps an empty first line from reading the byte before the buffer. Trim does
    // not drop a CR, so it has to go here.
    if (stop > line && stop[-1] == '\r') --stop;
    const char* lineEnd = stop;
    const char* start = Trim(line, lineEnd);
    // Moved on before the `continue`s below, which would otherwise read the same line forever.
    line = next;
    if (start == lineEnd || *start == ';') continue;
    // The first '=' divides the line, so "Origin = a=b" has the value "a=b".
    const char* equals = static_cast<const char*>(
        std::memchr(start, '=', static_cast<std::size_t>(lineEnd - start)));
    char shown[64];
    CopyCut(start, lineEnd, shown, 63);
    if (equals == nullptr) {
      faults.Add(nullptr, "is no 'Key = Value' line", shown);
      continue;
    }
    const char* keyEnd = equals;
    const char* key = Trim(start, keyEnd);
    const char* valueEnd = lineEnd;
    const char* value = Trim(equals + 1, valueEnd);
    int found = -1;
    for (int k = 0; k < kKeyCount; ++k) {
      // Without the equal lengths, "ReceiveKind" would match "Receive" on its first 7 letters.
      const std::size_t n = std::strlen(kKeyNames[k]);
      if (static_cast<std::size_t>(keyEnd - key) == n &&
          strncasecmp(key, kKeyNames[k], n) == 0) {
        found = k;
      }
    }
    if (found < 0) {
      CopyCut(key, keyEnd, shown, 63);
      faults.Add(shown, "is no key of this file");
      continue;
    }
    if (seen[found]) {
      faults.Add(kKeyNames[found], "is given twice");
      continue;
    }
    // Set before the value is judged: a wrong value is not reported as missing too, and a later
    // line of the same key cannot replace it.
    seen[found] = true;
    TakeValue(found, value, static_cast<std::size_t>(valueEnd - value), s,
              faults);
  }
  for (int k = 0; k < kKeyCount; ++k) {
    if (kRequired[k] && !seen[k]) faults.Add(kKeyNames[k], "is missing");
  }
}

// Reports at most one fault for a folder, the first that applies. stat follows links, so a link to
// a folder passes.
void CheckFolder(const char* folder, const char* key, const char* path,
                 Faults& faults) {
  char full[PATH_MAX];
  struct stat st {};
  if (PathIn(folder, path, full) != 0) {
    faults.Add(key, "is too long a path", path);
  } else if (stat(full, &st) != 0 || !S_ISDIR(st.st_mode)) {
    faults.Add(key, "is no folder", path);
  } else if (access(full, W_OK | X_OK) != 0) {
    faults.Add(key, "is a folder this user may not write", path);
  }
}

}  // namespace

int ReadNetSettings(const char* folder, NetSettings& settings,
                    ProblemReport report, void* context) {
  // Clears what an earlier read left, so a field still at its default means that its key was
  // absent or wrong.
  settings = NetSettings{};
  Faults faults{report, context};
  char path[PATH_MAX];
  if (PathIn(folder, kNetSettingsFileName, path) != 0) {
    faults.Add(nullptr, "the folder's path is too long");
    return kNetSettingsWrong;
  }
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    // No file means no network, which is not a fault: nothing is reported.
    if (errno == ENOENT) return ENOENT;
    faults.Add(nullptr, std::strerror(errno));
    return kNetSettingsWrong;
  }
  // The one byte beyond the limit tells a file of exactly 16384 bytes, which is read, from a
  // longer one, which fills the buffer and is refused.
  char bytes[kNetSettingsFileLimit + 1];
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(fd, bytes + size, sizeof bytes - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) faults.Add(nullptr, std::strerror(errno));
      break;
    }
    size += static_cast<std::size_t>(got);
    if (size == sizeof bytes) break;
  }
  close(fd);
  // After a read error the bytes may be cut short, and parsing them would report keys as missing
  // that the file does hold.
  if (faults.count > 0) return kNetSettingsWrong;
  if (size > kNetSettingsFileLimit) {
    faults.Add(nullptr, "is longer than 16384 bytes");
    return kNetSettingsWrong;
  }
  ReadLines(bytes, size, settings, faults);
  return faults.count == 0 ? 0 : kNetSettingsWrong;
}

// Gives the same words that TakeValue accepts for ReceiveKind.
const char* ReceiveKindWord(ReceiveKind kind) {
  return kind == ReceiveKind::kFolder ? "folder" : "outbound";
}

int CheckNetSettings(const char* folder, bool& present, NetSettings& settings,
                     ProblemReport report, void* context) {
  // Adds up both sources of faults: those ReadNetSettings finds, relayed by the lambda, and those
  // CheckFolder adds directly.
  Faults faults{report, context};
  int count = 0;
  const int file = ReadNetSettings(
      folder, settings,
      [](void* c, const char* line) {
        // The line arrives fully worded, so it is counted and passed on as it is; Add would put
        // the file's name before it a second time.
        auto* f = static_cast<Faults*>(c);
        ++f->count;
        if (f->report != nullptr) f->report(f->context, line);
      },
      &faults);
  // Stays true for a file that is there but cannot be read.
  present = file != ENOENT;
  // Each folder whose key reads right is looked at, whatever else is wrong,
  // so that one check names every fault.
  if (settings.send[0] != '\0') {
    CheckFolder(folder, "Send", settings.send, faults);
  }
  if (settings.receive[0] != '\0') {
    CheckFolder(folder, "Receive", settings.receive, faults);
  }
  count = faults.count;
  return count;
}
