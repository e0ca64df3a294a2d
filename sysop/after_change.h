#pragma once

#include "wall/wall_main.h"

/// Writes "quipwall: SUBJECT: WHAT: " and what `errnum` means as one line on
/// stderr, which boards log.
void PrintFault(const char* subject, const char* what, int errnum);

/// What follows a change to the wall, for the sysop: a log that could not
/// take the change (`logError`, an errno, or 0) is named on stderr, and the
/// export in `webFolder`, when one is given, is refreshed; an export that
/// fails is named on stderr too. Neither undoes the change.
void AfterChange(int logError, const char* webFolder);

/// The door's part of that after each line a caller saves.
class AfterSave final : public SaveListener {
 public:
  explicit AfterSave(const char* webFolder) : webFolder_(webFolder) {}
  void Saved(int logError) override { AfterChange(logError, webFolder_); }

 private:
  const char* webFolder_;
};
