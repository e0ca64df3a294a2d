#pragma once

#include <signal.h>

/// The signals a run heeds. Their handlers only note them, but for a crash's,
/// which gives the caller's line back first. One set per process.

/// Installs the handlers: SIGHUP notes a hang-up; SIGTERM, SIGINT and
/// SIGQUIT a request to end by that signal; SIGPIPE and SIGXFSZ are ignored,
/// so that a dead line or a full disk come back as failed calls. A crash
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) runs `giveBack`, which must be
/// async-signal-safe, on a stack of its own, then takes its default action.
void InstallRunSignals(void (*giveBack)());

/// Installs `handler` for `signal`; the call it breaks into is not
/// restarted, so that a signal wakes a wait.
void HandleSignal(int signal, void (*handler)(int));

/// True once SIGHUP has come.
bool HungUp();

/// The signal asking the run to end (SIGTERM, SIGINT or SIGQUIT), or 0.
int EndingSignal();

/// Ends the process by `signal`, as its default action does.
[[noreturn]] void EndBySignal(int signal);

/// The signals a wait wakes for: those that end a run, and SIGCONT.
sigset_t WakingSignals();
