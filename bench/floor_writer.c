/* The floor for the time to the question: the least a process can do to put
   the same screen on the same kind of terminal. It reads the transcript of a
   real run, writes it in one go as the wall does, then waits for an answer
   like the wall, so that the bench ends both the same way (by hanging up). */
#include <fcntl.h>
#include <unistd.h>

static char transcript[1 << 16];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  ssize_t length = read(fd, transcript, sizeof transcript);
  close(fd);
  if (length <= 0) return 2;
  for (ssize_t sent = 0; sent < length;) {
    ssize_t n = write(1, transcript + sent, (size_t)(length - sent));
    if (n <= 0) return 1;
    sent += n;
  }
  char answer;
  (void)read(0, &answer, 1);
  return 0;
}
