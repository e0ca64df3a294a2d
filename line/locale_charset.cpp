/*
 * Settles whether the line speaks UTF-8: a fixed charset answers at once, and kLocale leaves it to
 * the codeset named in the locale strings.
 */
#include "line/locale_charset.h"

#include <cctype>
#include <initializer_list>

bool LocaleSpeaksUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lcAll, lcCtype, lang}) {
    if (candidate != nullptr && candidate[0] != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  const char* codeset = name;
  while (*codeset != '\0' && *codeset != '.') ++codeset;
  if (*codeset != '.') return false;
  ++codeset;

  static constexpr char kUtf8[] = "utf8";
  int matched = 0;
  // Punctuation is skipped and case ignored, so "UTF-8" matches as u, t, f, 8, and an '@' ends the
  // codeset.
  for (const char* p = codeset; *p != '\0' && *p != '@'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c)) continue;
    // The terminator test comes first: "utf88" fails at its second 8, before `matched` can leave
    // the array.
    if (kUtf8[matched] == '\0' || std::tolower(c) != kUtf8[matched]) {
      return false;
    }
    ++matched;
  }
  // A codeset that stops short, such as "UTF" with three matched, is refused here.
  return kUtf8[matched] == '\0';
}

bool SpeaksUtf8(Charset charset, const char* lcAll, const char* lcCtype,
                const char* lang) {
  switch (charset) {
    case Charset::kCp437:
      return false;
    case Charset::kUtf8:
      return true;
    case Charset::kLocale:
      break;
  }
  return LocaleSpeaksUtf8(lcAll, lcCtype, lang);
}
