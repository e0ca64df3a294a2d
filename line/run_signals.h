#pragma once

#include <signal.h>

/// The signals a run heeds: every one that would end, stop or continue the
/// process by default. Their handlers only note them, but for those that
/// give the caller's line back at once. One set per process.

/// Installs the handlers. SIGHUP notes a hang-up. SIGTERM, SIGINT, SIGQUIT
/// and every other signal a process ends by when asked (timers, SIGUSR1,
/// SIGUSR2, SIGPWR, SIGIO, SIGSTKFLT, the real-time ones) note a request to
/// end by that signal, but for the seldom sent ones of those (all but the
/// first three), which are held back until HearSeldomSignals: one sent
/// meanwhile waits, and is noted then. A crash or a limit passed (SIGSEGV,
/// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU) runs `giveBack`
/// on a stack of its own, then takes its default action. SIGTSTP runs
/// `giveBack`, stops the process as its default action does and, once
/// continued, runs `continued`; SIGCONT runs `continued`. SIGPIPE and SIGXFSZ
/// are ignored, so that a dead line or a full disk come back as failed calls.
/// Both functions must be async-signal-safe.
void InstallRunSignals(void (*giveBack)(), void (*continued)(int));

/// Installs the handlers of the seldom sent signals that ask a run to end,
/// and lets them through. Call once, after InstallRunSignals.
void HearSeldomSignals();

/// True once SIGHUP has come.
bool HungUp();

/// The signal asking the run to end, or 0.
int EndingSignal();

/// Ends the process by `signal`, as its default action does. Should the
/// process outlive it, returns the status a shell reports for it, 128 +
/// `signal`, for main to return.
int EndBySignal(int signal);

/// The signals a wait wakes for: those that ask the run to end, SIGHUP and
/// SIGCONT.
sigset_t WakingSignals();
