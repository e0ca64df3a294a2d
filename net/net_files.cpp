#include "net/net_files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "wall/wall_store.h"

int PathIn(const char* folder, const char* path, char (&out)[PATH_MAX]) {
  const int n = path[0] == '/'
                    ? std::snprintf(out, sizeof out, "%s", path)
                    : std::snprintf(out, sizeof out, "%s/%s", folder, path);
  return n < 0 || static_cast<std::size_t>(n) >= sizeof out ? ENAMETOOLONG : 0;
}

int ReadLocked(LockedFile& file, std::size_t limit, std::vector<char>& out) {
  out.clear();
  bool tooLong = false;
  const int error = file.Read([&](const char* bytes, std::size_t length) {
    if (out.size() + length > limit) {
      tooLong = true;
    } else {
      out.insert(out.end(), bytes, bytes + length);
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
  std::vector<char> bytes;
  error = ReadLocked(file, kNetStateFileLimit, bytes);
  if (error != 0) {
    file.Release();
    return error;
  }
  ReadNetState(bytes.data(), bytes.size(), state);
  return 0;
}

int StoreNetState(LockedFile& file, const NetState& state) {
  const std::string text = FormatNetState(state);
  return file.Replace(text.data(), text.size());
}

int LocalUtcOffsetMinutes(long long now) {
  const std::time_t seconds = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  if (local.tm_gmtoff % 60 != 0) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}
