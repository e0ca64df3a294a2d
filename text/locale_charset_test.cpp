/*
 * Checks the locale rule on its own, then the choice between a charset told and the locale. The
 * first test passes the three values straight in, so the real environment plays no part. The
 * second passes a fake look-up that counts its calls, which shows whether the environment was
 * consulted at all.
 */
#include "text/locale_charset.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(LocaleSpeaksUtf8, FollowsThePosixOrderAndTheCodesetSpellings) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  } cases[] = {
      // Spellings of the codeset.
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "ru_RU.KOI8-R", false},
      {nullptr, nullptr, "xx.UTF-16", false},
      {nullptr, nullptr, "xx.UTF", false},
      {nullptr, nullptr, "en_US@utf8", false},  // a modifier, not a codeset
      // The first one set and not empty decides.
      {"C", nullptr, "C.UTF-8", false},
      {"", "C.UTF-8", "C", true},
      {nullptr, "", "C.UTF-8", true},
      {"C.UTF-8", "C", "C", true},
      {nullptr, nullptr, nullptr, false},
  };
  // The three values are printed on failure, with "-" for a null one, since streaming a null
  // pointer as text is not allowed.
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleSpeaksUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-")
        << " " << (c.lang ? c.lang : "-");
  }
}

// An environment of LANG=C.UTF-8 alone, counting its look-ups.
int lookUps = 0;
// A plain function, as SpeaksUtf8 takes a function pointer; the count therefore lives outside it,
// at namespace scope.
const char* Utf8Lang(const char* name) {
  ++lookUps;
  return std::string_view(name) == "LANG" ? "C.UTF-8" : nullptr;
}

TEST(SpeaksUtf8, ACharsetToldWinsAndOnlyTheLocaleReadsTheEnvironment) {
  const struct {
    Charset charset;
    bool utf8;
    bool looked;
  } cases[] = {
      {Charset::kCp437, false, false},
      {Charset::kUtf8, true, false},
      {Charset::kLocale, true, true},
  };
  for (const auto& c : cases) {
    // The count is shared by all the cases, so each must start from 0.
    lookUps = 0;
    EXPECT_EQ(SpeaksUtf8(c.charset, Utf8Lang), c.utf8);
    EXPECT_EQ(lookUps > 0, c.looked);
  }
}

}  // namespace
