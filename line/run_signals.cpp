#include "line/run_signals.h"

#include <unistd.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t hungUp = 0;
volatile sig_atomic_t endingSignal = 0;
void (*giveBackOnCrash)() = nullptr;

void OnHangUp(int) { hungUp = 1; }
void OnEnding(int signal) { endingSignal = signal; }

// The handler was reset as it ran, so the signal raised again takes its
// default action as soon as the handler returns; a fault would recur anyway,
// a crash signal sent by kill would not. It runs on a stack of its own,
// since a stack overflow leaves none to run on.
alignas(16) char crashStack[64 * 1024];

void OnCrash(int signal) {
  if (giveBackOnCrash != nullptr) giveBackOnCrash();
  raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // never SA_RESTART: a signal must wake a wait
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallRunSignals(void (*giveBack)()) {
  giveBackOnCrash = giveBack;
  Install(SIGHUP, OnHangUp, 0);
  for (int ending : {SIGTERM, SIGINT, SIGQUIT}) Install(ending, OnEnding, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  Install(SIGXFSZ, SIG_IGN, 0);
  stack_t stack{};
  stack.ss_sp = crashStack;
  stack.ss_size = sizeof crashStack;
  const int onStack = sigaltstack(&stack, nullptr) == 0 ? SA_ONSTACK : 0;
  for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(crash, OnCrash, SA_RESETHAND | onStack);
  }
}

void HandleSignal(int signal, void (*handler)(int)) {
  Install(signal, handler, 0);
}

bool HungUp() { return hungUp != 0; }

int EndingSignal() { return endingSignal; }

void EndBySignal(int signal) {
  Install(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // it may be held off by a wait
  raise(signal);
  _exit(128 + signal);
}

sigset_t WakingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCONT}) {
    sigaddset(&signals, signal);
  }
  return signals;
}
