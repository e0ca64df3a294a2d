#pragma once

/// The import's second lock, beside QUIPWALL.NET: held by the one import
/// that waits for the network's lock, so that starts piling up while one
/// runs (its timer, the path unit, the mailer's exec, the board's event)
/// leave one more run, not one each.
inline constexpr const char* kImportQueueFileName = "QUIPWALL.NEXT";

/// One start's place in the imports' queue: at most one import runs (it
/// holds the network's lock) and one waits behind it (it holds this lock).
/// A start that finds the waiting place taken has nothing of its own to
/// do: all it would take in was there before the waiting import began, and
/// that one takes it. The file stays, empty: removing a lock's file would
/// let two starts lock two files.
class ImportQueue {
 public:
  ImportQueue() = default;
  ImportQueue(const ImportQueue&) = delete;
  ImportQueue& operator=(const ImportQueue&) = delete;
  ~ImportQueue() { Leave(); }

  /// Takes the waiting place of the imports in `folder` (the file made,
  /// 0666 less the umask, when missing), never waiting: `taken` true when
  /// it is this start's until Leave, false when another start holds it.
  /// Returns 0 or the errno of the fault.
  int Join(const char* folder, bool& taken);

  /// After a Join that found the place taken: waits until the start that
  /// holds it lets it go, its run then under way, at most `milliseconds`.
  /// Returns 0 (the place then let go again), EWOULDBLOCK when the time
  /// ran out, or the errno of the fault.
  int WaitForTheRunAhead(int milliseconds);

  /// Lets the place go, once the network's lock is held: a start from now
  /// on waits behind this run. Harmless when nothing is held.
  void Leave();

 private:
  int fd_ = -1;
};
