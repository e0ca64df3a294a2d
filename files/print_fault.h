#pragma once

/// Writes "quipwall: SUBJECT: WHAT: REASON" as one line on stderr, which
/// boards log, REASON being what `errnum` means: with `errnum` 0 the line
/// ends after WHAT, and with `what` null after SUBJECT.
void PrintFault(const char* subject, const char* what, int errnum);
