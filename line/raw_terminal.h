#pragma once

/// The terminal a caller is on, put in raw mode for the run and given back
/// on every way out: by Restore, and by the crash and signal paths through
/// RestoreNow, which uses nothing but tcsetattr. There is one such terminal
/// per process, so that the signal paths reach it: it is no object, and
/// nothing is left for a destructor to register at start-up.
class RawTerminal {
 public:
  RawTerminal() = delete;

  /// Puts `fd` in raw mode (no echo, no line buffering, no signals from
  /// keys, no output processing) when it is a terminal; false when it is not.
  static bool Enter(int fd);

  /// Puts the terminal back as it was; harmless when it was never changed.
  static void Restore();

  /// Puts raw mode back after the door was stopped and continued (SIGCONT,
  /// noted by OnContinue): meanwhile a shell may have set its own modes.
  /// Otherwise does nothing, with no system call.
  static void Refresh();

  /// The handler for SIGCONT: only notes it, for the next Refresh.
  static void OnContinue(int signal);

  /// Puts the terminal back as it was, from a signal handler.
  static void RestoreNow();
};
