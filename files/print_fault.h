#pragma once

/// Writes "quipwall: SUBJECT: WHAT: REASON" as one line on stderr, which
/// boards log, REASON being what `errnum` means: with `errnum` 0 the line
/// ends after WHAT, and with `what` null after SUBJECT. The errno values the
/// door's files give a meaning of their own (kNotARegularFile, a lock that
/// did not come, a second name) are told in the door's words.
void PrintFault(const char* subject, const char* what, int errnum);
