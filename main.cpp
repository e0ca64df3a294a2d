// The wall as a door: one caller, on stdin and stdout or on the socket the
// board's drop file names, in the board's folder.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/command_line.h"
#include "board/door32_file.h"
#include "host/terminal_host.h"
#include "wall/wall_main.h"

namespace {

// Built at compile time: no guard, no start-up work, nothing touched early.
constinit TerminalHost host(STDIN_FILENO, STDOUT_FILENO, ".");

void Print(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = ParseCommandLine(argc, argv);
  switch (command.action) {
    case CommandLine::kHelp:
      Print(STDOUT_FILENO, kUsage);
      return 0;
    case CommandLine::kVersion:
      Print(STDOUT_FILENO, kVersionText);
      return 0;
    case CommandLine::kMisuse: {
      char line[256];
      std::snprintf(line, sizeof line, "quipwall: %s\n", command.problem);
      Print(STDERR_FILENO, line);
      Print(STDERR_FILENO, kUsage);
      return 2;
    }
    case CommandLine::kRun:
      break;
  }

  LineSetup line;
  line.charset = command.charset;
  if (command.dropFile != nullptr) {
    // Settled before the caller's line is touched: a board logs what a door
    // writes to stderr, and the caller sees nothing of a door that cannot run.
    Door32 door;
    const Door32Error error = ReadDoor32File(command.dropFile, door);
    if (error) {
      char what[192];
      DescribeDoor32Error(error, what, sizeof what);
      char message[4096 + 256];
      std::snprintf(message, sizeof message, "quipwall: %s: %s\n",
                    command.dropFile, what);
      Print(STDERR_FILENO, message);
      return 1;
    }
    if (door.commType == Door32::kSocket) {
      line.socket = static_cast<int>(door.handle);
    }
    line.secondsLeft = SecondsLeft(door);
  }
  host.Open(line);
  WallMain(host, host, ".");
}
