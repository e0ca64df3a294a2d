#include "net/post_recording_store.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "files/file_io.h"
#include "files/print_fault.h"
#include "net/net_settings.h"
#include "net/post_record.h"

namespace {

// The plain add, and the record of its post once the wall is stored.
class RecordedAdd final : public WallChange {
 public:
  RecordedAdd(const WallEntry& entry, const LineAuthor& author)
      : add_(entry, author) {
    record_.entry = entry;
  }

  void Apply(WallList& list, long long now, LogBatch& log) override {
    add_.Apply(list, now, log);
  }
  bool Admitted(int folderFd, const WallList& stored, long long now) override {
    return add_.Admitted(folderFd, stored, now);
  }

  void Stored(int folderFd) override {
    error_ = 0;
    struct stat settings {};
    if (fstatat(folderFd, kNetSettingsFileName, &settings, 0) != 0) {
      if (errno != ENOENT) error_ = LastError();
      looked_ = error_ != 0;
      return;
    }
    // Read under the lock: the records of one wall then order as its saves.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    record_.tag = {static_cast<long long>(now.tv_sec), now.tv_nsec,
                   static_cast<long>(getpid())};
    looked_ = false;
    error_ = MakePostRecord(folderFd, record_);
  }

  // One line on stderr for a record that could not be made.
  void Report() const {
    if (error_ == 0) return;
    if (looked_) {
      PrintFault(kNetSettingsFileName,
                 "cannot be looked for: the line is saved, not posted", error_);
      return;
    }
    char name[NAME_MAX + 1];
    if (FormatPostRecordName(record_, name) != 0) {
      std::snprintf(name, sizeof name, "%s...", kPostRecordPrefix);
    }
    PrintFault(name, "cannot be made: the line is saved, not posted", error_);
  }

 private:
  AddEntry add_;
  PostRecord record_{};
  int error_ = 0;
  bool looked_ = false;  // the fault was the look for the settings file
};

}  // namespace

SaveResult PostRecordingStore::Add(const WallEntry& entry,
                                   const LineAuthor& author) {
  RecordedAdd change(entry, author);
  const SaveResult result = inner_.Change(change);
  change.Report();
  return result;
}
