// The wall as a door: one caller on stdin and stdout, in the board's folder.
#include <unistd.h>

#include "host/terminal_host.h"
#include "wall/wall_main.h"

namespace {
// Built at compile time: no guard, no start-up work, nothing touched early.
constinit TerminalHost host(STDIN_FILENO, STDOUT_FILENO, ".");
}  // namespace

int main() {
  host.Open();
  WallMain(host, host, ".");
}
