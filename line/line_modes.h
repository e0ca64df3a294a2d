#pragma once

/// What a run finds its line to be.
struct LineModes {
  bool terminal;  ///< `in` is a terminal, now in raw mode
  bool socket;    ///< `out` is a socket, so the caller is on telnet
};

/// Takes the caller's line for a run: installs the run's signal handlers (a
/// crash gives the line back), puts a terminal on `in` in raw mode, again
/// after a stop, and makes `out` non-blocking unless it is a socket. Once
/// per process.
LineModes TakeLineModes(int in, int out);

/// Gives raw mode and `out`'s flags back. `forGood` on the last way out,
/// after which a crash has nothing left to give back.
void GiveBackLineModes(bool forGood);
