/*
 * Decides whether a run speaks UTF-8. An explicit charset settles it at once; otherwise three
 * environment values go to LocaleSpeaksUtf8, which picks the one that counts and compares its
 * codeset, letter by letter, with "utf8".
 */
#include "text/locale_charset.h"

#include <initializer_list>

namespace {

// ASCII alone, whatever the C library's locale: a locale's name is ASCII.
bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool LocaleSpeaksUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && candidate[0] != '\0') {
      name = candidate;
      break;
    }
  }
  // No variable set means no UTF-8, as does a name without a "." below.
  if (name == nullptr) return false;
  const char* codeset = name;
  while (*codeset != '\0' && *codeset != '.') ++codeset;
  if (*codeset != '.') return false;
  ++codeset;

  static constexpr char kUtf8[] = "utf8";
  int matched = 0;
  for (const char* p = codeset; *p != '\0' && *p != '@'; ++p) {
    if (!IsAsciiLetterOrDigit(*p)) continue;
    // The end of "utf8" is tested first, so a further letter or digit fails: "UTF-16" stops at the
    // 1, where an 8 is due.
    if (kUtf8[matched] == '\0' || AsciiLower(*p) != kUtf8[matched]) {
      return false;
    }
    ++matched;
  }
  // A codeset that ends early, such as "UTF", has matched only 3 characters and is refused.
  return kUtf8[matched] == '\0';
}

bool SpeaksUtf8(Charset charset, const char* (*lookUp)(const char* name)) {
  switch (charset) {
    case Charset::kCp437:
      return false;
    case Charset::kUtf8:
      return true;
    case Charset::kLocale:
      break;
  }
  return LocaleSpeaksUtf8(lookUp("LC_ALL"), lookUp("LC_CTYPE"), lookUp("LANG"));
}
