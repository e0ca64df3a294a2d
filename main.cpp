// The wall as a door: one caller on stdin and stdout, in the board's folder.
#include <unistd.h>

#include "host/terminal_host.h"
#include "wall/wall_main.h"

int main() {
  static TerminalHost host(STDIN_FILENO, STDOUT_FILENO, ".");
  host.Open();
  WallMain(host, host, ".");
}
