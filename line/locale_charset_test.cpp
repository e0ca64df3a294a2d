/*
 * Runs LocaleSpeaksUtf8 over a table of locale settings, one group for how the codeset is spelled
 * and one for which of the three strings is used. Null stands for a variable that is not set.
 */
#include "line/locale_charset.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) {
    // A null pointer must not be streamed as text, so the failure message shows "-" for it.
    EXPECT_EQ(LocaleSpeaksUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-")
        << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
