#pragma once

#include <limits.h>

#include <string>
#include <vector>

#include "net/ftn_address.h"

/// The longest `.?lo` list read.
inline constexpr std::size_t kFileListLimit = 65536;

/// What the import does with a file it has read, once what it held is on
/// the disk.
enum class AfterReading : unsigned char { kDelete, kTruncate, kLeave };

/// One file for the wall to read.
struct MailFile {
  std::string path;  ///< as opened: resolved, inside the Receive folder
  AfterReading after = AfterReading::kDelete;  ///< as its list says
};

/// The wall's mail in the Receive folder, found as its mailer would find
/// it. In a BSO outbound (told by its names: `NNNNnnnn.ext` files of the
/// outbound's kinds, `NNNNnnnn.pnt` folders) only the wall's own address's
/// files count: `.?ut` packets and the files `.?lo` lists name (`^` and
/// `-` delete after, `#` truncate after, `~` and `!` skip, no prefix leaves
/// the file), under the address's `.bsy`, made exclusively and removed by
/// Close; a point's in `NNNNnnnn.pnt/0000PPPP.*`, another zone's in
/// `outbound.ZZZ`. A loose packet there is the tosser's, never touched.
/// Any other folder is a plain folder of `*.pkt` files.
class Mailbox {
 public:
  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  ~Mailbox() { Close(); }

  /// Finds the mail for `address` in `receive` (relative to the current
  /// folder unless absolute), whose BSO root serves `uplink`'s zone. Each
  /// list line refused (a file outside `receive`) goes to `refused`.
  /// Returns 0 or the errno of a folder or list that cannot be read.
  int Open(const char* receive, const FtnAddress& address,
           const FtnAddress& uplink, std::vector<std::string>& refused);

  /// The files to read, in the order found.
  const std::vector<MailFile>& files() const { return files_; }

  /// True when another program held the address's `.bsy`: nothing was
  /// taken, for the next run to.
  bool busy() const { return busy_; }

  /// True when the folder is a BSO outbound.
  bool outbound() const { return outbound_; }

  /// Removes the lists read (their files are done with), then the `.bsy`.
  /// Returns 0 or the errno of the first that could not be removed.
  int Finish();

  /// Removes the `.bsy` alone, leaving the lists for the next run.
  void Close();

 private:
  int ReadList(const std::string& list, std::vector<std::string>& refused);
  bool Inside(const std::string& path, std::string& resolved) const;

  std::string root_;      // the Receive folder, resolved
  std::string zoneRoot_;  // another zone's sibling of it, or empty
  std::string busyFlag_;
  std::vector<std::string> lists_;
  std::vector<MailFile> files_;
  bool busy_ = false;
  bool outbound_ = false;
};

/// True for a name of a BSO outbound: `NNNNnnnn.` and a kind of file the
/// outbound holds, or a point folder `NNNNnnnn.pnt`.
bool IsOutboundName(const char* name);
