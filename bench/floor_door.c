/* The second floor for the time to the question: the work the wall does
   before its question, done the plainest way. It reads the board's two files,
   puts the terminal in raw mode and writes the wall's own bytes in one go
   (compiled in: bench/run writes transcript.h from a real run), then waits
   for an answer like the wall and gives the terminal back. bench/run links
   it as the wall is linked, dynamically or statically.

   Built with SAFETY defined, it also makes the system calls that the wall
   makes before its question for safety and for nothing else: a look at
   whose address the line comes from (a wall on a TCP port of its own tells
   its callers apart so), the signal actions (a hang-up and the signals that
   end a run noted, the seldom sent ones held back, SIGPIPE and SIGXFSZ
   ignored, a stop and SIGCONT noted, the crash signals on a stack of their
   own), O_NONBLOCK on its output (given back at the end), a look at each
   file before it is opened and another at the open file, and a look for
   keys waiting before the screen goes out. The plain floor is what the goal is
   measured against; this one tells how much of the wall's time above it
   that work takes. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#ifdef SAFETY
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#endif

#include "transcript.h" /* static const unsigned char transcript[] */

static char contents[1 << 16];

#ifdef SAFETY
static volatile sig_atomic_t noted;
static char crash_stack[64 * 1024];

static void note(int signal) { noted = signal; }
static void crash(int signal) { raise(signal); }

static void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action = {0};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, 0);
}

static void install_signals(void) {
  static const int noting[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
  static const int seldom[] = {SIGALRM,   SIGUSR1, SIGUSR2, SIGPWR,
                               SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT};
  static const int crashing[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};
  for (size_t i = 0; i < sizeof noting / sizeof *noting; ++i) {
    install(noting[i], note, 0);
  }
  sigset_t held;
  sigemptyset(&held);
  for (size_t i = 0; i < sizeof seldom / sizeof *seldom; ++i) {
    sigaddset(&held, seldom[i]);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    sigaddset(&held, signal);
  }
  sigprocmask(SIG_BLOCK, &held, 0);
  install(SIGPIPE, SIG_IGN, 0);
  install(SIGXFSZ, SIG_IGN, 0);
  install(SIGTSTP, note, 0);
  stack_t stack = {0};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  sigaltstack(&stack, 0);
  for (size_t i = 0; i < sizeof crashing / sizeof *crashing; ++i) {
    install(crashing[i], crash, SA_RESETHAND | SA_ONSTACK);
  }
}

static int regular(const struct stat* status) {
  return S_ISREG(status->st_mode);
}
#endif

static int read_file(const char* name) {
#ifdef SAFETY
  struct stat status;
  if (stat(name, &status) != 0 || !regular(&status)) return -1;
#endif
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
#ifdef SAFETY
  if (fstat(fd, &status) != 0 || !regular(&status)) {
    close(fd);
    return -1;
  }
#endif
  ssize_t n;
  while ((n = read(fd, contents, sizeof contents)) > 0) {
  }
  close(fd);
  return n < 0 ? -1 : 0;
}

int main(void) {
#ifdef SAFETY
  struct sockaddr_storage peer;
  socklen_t length = sizeof peer;
  getpeername(0, (struct sockaddr*)&peer, &length);
  install_signals();
#endif
  if (read_file("QUIPWALL.INI") != 0 || read_file("QUIPWALL.ANS") != 0) return 2;
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return 2;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 2;
#ifdef SAFETY
  install(SIGCONT, note, 0);
  const int flags = fcntl(1, F_GETFL);
  fcntl(1, F_SETFL, flags | O_NONBLOCK);
  struct pollfd waiting = {0, POLLIN, 0};
  poll(&waiting, 1, 0);
#endif
  for (size_t sent = 0; sent < sizeof transcript;) {
    ssize_t n = write(1, transcript + sent, sizeof transcript - sent);
#ifdef SAFETY
    if (n < 0 && errno == EAGAIN) {
      struct pollfd room = {1, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
#endif
    if (n <= 0) return 1;
    sent += (size_t)n;
  }
  char answer;
#ifdef SAFETY
  poll(&waiting, 1, -1); /* the output's O_NONBLOCK is the input's too */
#endif
  (void)read(0, &answer, 1);
  tcsetattr(0, TCSANOW, &saved);
#ifdef SAFETY
  fcntl(1, F_SETFL, flags);
#endif
  return 0;
}
