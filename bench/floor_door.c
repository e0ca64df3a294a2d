/* The second floor for the time to the question: the work the wall does
   before its question, done the plainest way. It reads the board's two files,
   puts the terminal in raw mode and writes the wall's own bytes in one go
   (compiled in: bench/run writes transcript.h from a real run), then waits
   for an answer like the wall and gives the terminal back. bench/run links
   it as the wall is linked, dynamically or statically. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "transcript.h" /* static const unsigned char transcript[] */

static char contents[1 << 16];

static int read_file(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  ssize_t n;
  while ((n = read(fd, contents, sizeof contents)) > 0) {
  }
  close(fd);
  return n < 0 ? -1 : 0;
}

int main(void) {
  if (read_file("QUIPWALL.INI") != 0 || read_file("QUIPWALL.ANS") != 0) return 2;
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return 2;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 2;
  for (size_t sent = 0; sent < sizeof transcript;) {
    ssize_t n = write(1, transcript + sent, sizeof transcript - sent);
    if (n <= 0) return 1;
    sent += (size_t)n;
  }
  char answer;
  (void)read(0, &answer, 1);
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
