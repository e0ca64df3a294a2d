#pragma once

#include <dirent.h>
#include <limits.h>

#include <cstddef>

#include "net/bso_names.h"
#include "net/ftn_address.h"
#include "net/net_settings.h"

/// The longest `.?lo` list read.
inline constexpr std::size_t kFileListLimit = 65536;

/// The most files one import reads, and the most lists: what is past them
/// waits for the next run (a list is removed only once all its files were
/// taken).
inline constexpr int kMailFileLimit = 1000;
inline constexpr int kMailListLimit = 16;

/// What the import does with a file it has read, once what it held is on
/// the disk.
enum class AfterReading : unsigned char { kDelete, kTruncate, kLeave };

/// One file for the wall to read. No initializers: a Mailbox's table of
/// them is touched only as far as it is filled.
struct MailFile {
  char path[PATH_MAX];  ///< as opened: resolved, inside the Receive folder
  AfterReading after;   ///< as its list says
};

/// How the wall's mail is found in the Receive folder.
struct MailboxRules {
  ReceiveKind kind = ReceiveKind::kOutbound;  ///< as QUIPWALL.FTN says
  FtnAddress address;  ///< the wall's own
  FtnAddress uplink;   ///< whose outbound it is: its zone is the root's
  /// Each list line refused (a file outside Receive), as "list: line", and
  /// each list passed over for being no regular file, as "list", with what
  /// is wrong; null: none is told.
  void (*refused)(void* context, const char* subject, const char* what) =
      nullptr;
  void* refusedContext = nullptr;
  /// In a plain folder, true for a file the import would leave alone (a
  /// packet for another address): it counts toward no bound, so the wall's
  /// own mail is found whatever else lies there. Null: none is.
  bool (*leftAlone)(void* context, const char* path) = nullptr;
  void* leftAloneContext = nullptr;
  /// False for a look that changes nothing: no busy flag made or cleared.
  bool takeBusyFlag = true;
};

/// True for a plain folder's name of a packet (`*.pkt`) or of a bundle
/// (`*.su0`, `*.MO1`: the day of the week and a digit or letter).
bool IsMailFileName(const char* name);

/// The wall's mail in the Receive folder, found as its mailer would find
/// it. In a BSO outbound only the wall's own address's files count: `.?ut`
/// packets and the files `.?lo` lists name (`^` and `-` delete after, `#`
/// truncate after, `~` and `!` skip, no prefix leaves the file), under the
/// address's `.bsy`, made exclusively and removed by Close; a point's in
/// `NNNNnnnn.pnt/0000PPPP.*`, another zone's in `outbound.ZZZ`. A loose
/// packet there is the tosser's, never touched. A plain folder's files are
/// its packets and bundles by name (IsMailFileName). Which of the two the
/// folder is, QUIPWALL.FTN says: never its names, which another board may
/// send. A list or file is opened only when it is a regular file, never
/// waiting. About 4 MB of fixed tables: an object lives in static storage,
/// never on the stack.
class Mailbox {
 public:
  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox() { Close(); }

  /// Finds the wall's mail in `receive` (relative to the current folder
  /// unless absolute) by `rules`. Returns 0 or the errno of a folder or list
  /// that cannot be read.
  int Open(const char* receive, const MailboxRules& rules);

  /// The files to read, in the order found.
  const MailFile* begin() const { return files_; }
  const MailFile* end() const { return files_ + fileCount_; }

  /// True when files were left for the next run, past kMailFileLimit or
  /// kMailListLimit.
  bool more() const { return more_; }

  /// True when another program held the address's `.bsy`: nothing was
  /// taken, for the next run to.
  bool busy() const { return busy_; }

  /// True when a list was passed over for being no regular file: only the
  /// sysop can mend that.
  bool oddList() const { return oddList_; }

  /// True when the folder is a BSO outbound.
  bool outbound() const { return outbound_; }

  /// Removes the lists read (their files are done with), then the `.bsy`.
  /// Returns 0 or the errno of the first that could not be removed.
  int Finish();

  /// Removes the `.bsy` alone, leaving the lists for the next run.
  void Close();

 private:
  int ReadList(const char* list);
  bool Inside(const char* path, char (&resolved)[PATH_MAX]) const;
  bool AddFile(const char* path, AfterReading after);
  int OpenPlain();

  MailboxRules rules_;
  char root_[PATH_MAX] = {};      // the Receive folder, resolved
  char zoneRoot_[PATH_MAX] = {};  // another zone's sibling of it, or empty
  char busyFlag_[PATH_MAX] = {};
  char lists_[kMailListLimit][PATH_MAX];
  int listCount_ = 0;
  MailFile files_[kMailFileLimit];
  int fileCount_ = 0;
  alignas(dirent64) char chunk_[32768];  // a folder's names as read
  char listText_[kFileListLimit + 1];     // one list at a time, as read
  bool busy_ = false;
  bool oddList_ = false;
  bool outbound_ = false;
  bool more_ = false;
};
