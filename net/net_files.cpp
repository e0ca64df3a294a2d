/*
 * Couples the network's state to its file: text read under a lock is parsed into a NetState, and a
 * NetState is formatted back over the file through the same LockedFile. LockNetState has to
 * succeed before StoreNetState is called, as the latter takes no lock itself.
 */
#include "net/net_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "wall/wall_store.h"

int ReadLocked(LockedFile& file, char* out, std::size_t limit,
               std::size_t& length) {
  length = 0;
  bool tooLong = false;
  const int error = file.Read([&](const char* bytes, std::size_t count) {
    // Subtracting cannot wrap, as length never passes limit. Once one piece is too long, later and
    // smaller ones are dropped too, so out never holds text with a gap.
    if (tooLong || count > limit - length) {
      tooLong = true;
    } else {
      std::memcpy(out + length, bytes, count);
      length += count;
    }
  });
  return error != 0 ? error : tooLong ? EFBIG : 0;
}

int LockNetState(const char* folder, LockedFile& file, NetState& state,
                 int lockMilliseconds) {
  char path[PATH_MAX];
  int error = PathIn(folder, kNetStateFileName, path);
  if (error == 0) error = file.Acquire(path, lockMilliseconds);
  if (error != 0) return error;
  // The state's text, read or to write: one at a time, never on the stack.
  static char text[kNetStateFileLimit];
  std::size_t length = 0;
  error = ReadLocked(file, text, sizeof text, length);
  if (error != 0) {
    file.Release();
    return error;
  }
  ReadNetState(text, length, state);
  return 0;
}

int StoreNetState(LockedFile& file, const NetState& state) {
  static char text[kNetStateFileLimit];
  const std::size_t length = FormatNetState(state, text);
  return file.Replace(text, length);
}

int LocalUtcOffsetMinutes(long long now) {
  const std::time_t seconds = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // An offset of 19800 seconds gives 330 minutes.
  if (local.tm_gmtoff % 60 != 0) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}
