/*
 * Replaces the running process with the import's program, trying paths built from this
 * executable's own location before a fixed folder. A successful execv does not return, so the
 * fault and the status 1 are reached only once each path has failed.
 */
#include "sysop/import_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "files/file_io.h"
#include "files/print_fault.h"

int ImportProgramPlaces(const char* self,
                        char (&places)[kImportProgramPlaces][PATH_MAX]) {
  int count = 0;
  const char* slash = std::strrchr(self, '/');
  if (slash != nullptr) {
    const int folder = static_cast<int>(slash - self);
    // With `self` as "/opt/q/bin/quipwall", `folder` is 10 and the first path is
    // "/opt/q/bin/quipwall-import".
    for (const char* beside : {"", "/../lib/quipwall"}) {
      const int n = std::snprintf(places[count], PATH_MAX, "%.*s%s/%s",
                                  folder, self, beside, kImportProgramName);
      // A path cut short is not counted, so the next one overwrites it.
      if (n > 0 && n < PATH_MAX) ++count;
    }
  }
  std::snprintf(places[count++], PATH_MAX, "%s/%s", kImportProgramFolder,
                kImportProgramName);
  return count;
}

int RunImportProgram(char** argv) {
  char self[PATH_MAX] = "";
  // readlink adds no terminator, hence the spare byte; on failure `self` ends up empty and only
  // the fixed folder is tried.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  char places[kImportProgramPlaces][PATH_MAX];
  const int count = ImportProgramPlaces(self, places);
  // Stays ENOENT when no place holds the program.
  int error = ENOENT;
  for (int i = 0; i < count; ++i) {
    execv(places[i], argv);
    // The first that is there and cannot be run says why.
    if (errno != ENOENT && error == ENOENT) error = LastError();
  }
  char what[PATH_MAX + 96];
  std::snprintf(what, sizeof what,
                "cannot be run from beside this program or from %s",
                kImportProgramFolder);
  PrintFault(kImportProgramName, what, error);
  return 1;
}
