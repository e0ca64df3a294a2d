#pragma once

// End-to-end support: other programs a test runs, to their end or as a
// server it stops, each by its own pid, and waits for what they leave.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

/// The full path of `program` on PATH or in /usr/sbin; empty when missing.
std::string FindProgram(const std::string& program);

/// How a program the test ran to its end ended.
struct ToolReport {
  bool finished = false;  ///< false when its deadline passed (it was killed)
  int code = -1;          ///< its exit status; -1 when a signal ended it
  std::string output;     ///< stdout and stderr, interleaved
};

/// Runs `argv` (the program first: a path, or a name FindProgram finds) in
/// `folder` with `environment` added to this process's own, until it ends
/// or `timeout` passes (then it is killed by its pid and reaped).
ToolReport RunTool(const std::vector<std::string>& argv, const std::string& folder,
                   std::chrono::milliseconds timeout,
                   const std::vector<std::string>& environment = {});

/// Calls `done` until it is true or `timeout` passes; true when it was.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

/// The names of the files in `folder` ending in `suffix`, sorted; none when
/// the folder is missing.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix);

/// A program that serves until the test stops it, its output in a file.
class Server {
 public:
  /// Starts `argv` in `folder`, its stdout and stderr into `logPath`.
  Server(const std::vector<std::string>& argv, const std::string& folder,
         const std::string& logPath);
  /// Stops it as Stop() does.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// True while it runs.
  bool Running();
  /// SIGTERM to its pid, then SIGKILL if it has not ended within a bound;
  /// reaped either way.
  void Stop();

 private:
  pid_t pid_ = -1;
};

