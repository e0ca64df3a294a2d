#pragma once

/// The character set a run is told to speak: CP437 bytes as they are, or
/// UTF-8 translated from and to CP437; kLocale leaves it to the locale.
enum class Charset : unsigned char { kLocale, kCp437, kUtf8 };

/// Whether the locale that the environment names speaks UTF-8, by the POSIX
/// rule: the first of LC_ALL, LC_CTYPE and LANG that is set and not empty
/// names it, and its codeset (after the ".", before any "@") is UTF-8 when it
/// reads "utf8" once case and punctuation are dropped, as the C library
/// normalises it. Read straight from the values rather than through
/// setlocale, which would load locale data that the wall never uses: the
/// host translates CP437 itself.
bool LocaleSpeaksUtf8(const char* lcAll, const char* lcCtype, const char* lang);

/// Whether a run told `charset` speaks UTF-8: as told, or for kLocale as the
/// locale that the environment names (LocaleSpeaksUtf8), each variable
/// looked up through `lookUp` (getenv) only then.
bool SpeaksUtf8(Charset charset, const char* (*lookUp)(const char* name));
