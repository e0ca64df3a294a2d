#include "line/run_signals.h"

#include <cerrno>
#include <initializer_list>

namespace {

volatile sig_atomic_t hungUp = 0;
volatile sig_atomic_t endingSignal = 0;
void (*giveBackNow)() = nullptr;
void (*onContinue)(int) = nullptr;

// Asked of the process from outside: noted, and the run ends by it at its
// next look, after a save under way.
constexpr int kAskingToEnd[] = {SIGTERM, SIGINT, SIGQUIT};
// Asked that way too, but seldom sent to a door: held back until the run
// first waits, and only then heard, so that their handlers (39 system
// calls) are not on the way to the question. The real-time signals follow.
constexpr int kSeldomAsking[] = {SIGALRM,   SIGUSR1, SIGUSR2, SIGPWR,
                                 SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT};
// A fault, or a limit passed by a run that spins: nothing more of the run
// can be trusted to come to a look.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                            SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};

void OnHangUp(int) { hungUp = 1; }
void OnEnding(int signal) { endingSignal = signal; }
void OnContinue(int signal) {
  if (onContinue != nullptr) onContinue(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // never SA_RESTART: a signal must wake a wait
  sigaction(signal, &action, nullptr);
}

// The handler was reset as it ran, so the signal raised again takes its
// default action as soon as the handler returns; a fault would recur anyway,
// a crash signal sent by kill would not. It runs on a stack of its own,
// since a stack overflow leaves none to run on.
alignas(16) char crashStack[64 * 1024];

void OnCrash(int signal) {
  if (giveBackNow != nullptr) giveBackNow();
  raise(signal);
}

// The shell gets its terminal back as it was before the process stops; once
// continued, the line is taken again at the next look.
void OnStop(int signal) {
  const int error = errno;
  if (giveBackNow != nullptr) giveBackNow();
  Install(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);  // stops here, unless the process group is orphaned
  Install(signal, OnStop, 0);
  OnContinue(SIGCONT);
  errno = error;
}

template <typename Each>
void ForEachSeldom(Each each) {
  for (int signal : kSeldomAsking) each(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

template <typename Each>
void ForEachAskingToEnd(Each each) {
  for (int signal : kAskingToEnd) each(signal);
  ForEachSeldom(each);
}

sigset_t Seldom() {
  sigset_t signals;
  sigemptyset(&signals);
  ForEachSeldom([&signals](int signal) { sigaddset(&signals, signal); });
  return signals;
}

}  // namespace

void InstallRunSignals(void (*giveBack)(), void (*continued)(int)) {
  giveBackNow = giveBack;
  onContinue = continued;
  Install(SIGHUP, OnHangUp, 0);
  for (int signal : kAskingToEnd) Install(signal, OnEnding, 0);
  const sigset_t seldom = Seldom();
  sigprocmask(SIG_BLOCK, &seldom, nullptr);
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGXFSZ, SIG_IGN, 0);
  Install(SIGTSTP, OnStop, 0);
  Install(SIGCONT, OnContinue, 0);
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof crashStack;
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  for (int crash : kCrashes) Install(crash, OnCrash, SA_RESETHAND | onStack);
}

void HearSeldomSignals() {
  ForEachSeldom([](int signal) { Install(signal, OnEnding, 0); });
  const sigset_t seldom = Seldom();
  sigprocmask(SIG_UNBLOCK, &seldom, nullptr);
}

bool HungUp() { return hungUp != 0; }

int EndingSignal() { return endingSignal; }

int EndBySignal(int signal) {
  Install(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // it may be held off by a wait
  raise(signal);
  return 128 + signal;
}

sigset_t WakingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGCONT);
  ForEachAskingToEnd([&signals](int signal) { sigaddset(&signals, signal); });
  return signals;
}
