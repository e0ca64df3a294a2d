#include "wall/closing_screen.h"

#include <cstdint>

namespace {

// Black on black: drawn, but not seen. Exactly as long as the credit line.
constexpr const char kCoverText[] = "\x1b[0;30mDoN'T FoRGeT To DiSTRiBuTe";
// The credit line in white, sent as a text of its own with no value.
constexpr const char kCreditLine[] = "\x1b[1;37mCoDeD BY THe QuiPWaLL CReW";

constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
static_assert(SameText(kCreditLine + 7, kCreditText),
              "the credit line shows the credit text");
static_assert(sizeof kCreditText - 1 == 26, "the cover text hides 26 columns");
static_assert(sizeof kCoverText - 1 - 7 == sizeof kCreditText - 1,
              "the cover text must hide the credit line exactly");

void PutAt(HostServices& host, std::uint16_t column, std::uint16_t row,
           const char* format, const char* value = nullptr) {
  host.MoveCursor(column, row);
  host.PutText(format, value);
}

}  // namespace

void ClosingScreen(HostServices& host, Timer& timer, PauseCount pauseCount) {
  // Fade in: black, dark grey, light grey, white.
  host.PutText("\f");
  PutAt(host, 3, 1, "\x1b[0;30m%s", kTitleText);
  Pause(timer, pauseCount);
  PutAt(host, 1, 1, "\x1b[1;34m\xFE ");
  PutAt(host, 3, 1, "\x1b[1;30m%s", kTitleText);
  Pause(timer, pauseCount);
  PutAt(host, 3, 1, "\x1b[0;37m%s", kTitleText);
  Pause(timer, pauseCount);
  PutAt(host, 3, 1, "\x1b[1;37m%s", kTitleText);
  PutAt(host, 1, 3, "\x1b[1;34m\xFE ");
  PutAt(host, 3, 3, kCreditLine);

  // The wave: each character in turn goes bright blue, blue, bright blue and
  // back to white.
  static constexpr const char* kWave[] = {"\x1b[1;34m%c", "\x1b[0;34m%c",
                                          "\x1b[1;34m%c", "\x1b[1;37m%c"};
  for (int i = 0; kTitleText[i] != '\0'; ++i) {
    const char character[2] = {kTitleText[i], '\0'};
    for (const char* format : kWave) {
      Pause(timer, pauseCount);
      PutAt(host, static_cast<std::uint16_t>(i + 3), 1, format, character);
    }
  }

  // Fade out, leaving nothing visible.
  PutAt(host, 1, 1, "\x1b[0;30m\xFE ");
  PutAt(host, 1, 3, "\x1b[0;30m\xFE ");
  PutAt(host, 3, 3, kCoverText);
  PutAt(host, 3, 1, "\x1b[0;37m%s", kTitleText);
  Pause(timer, pauseCount);
  PutAt(host, 3, 1, "\x1b[1;30m%s", kTitleText);
  Pause(timer, pauseCount);
  PutAt(host, 3, 1, "\x1b[0;30m%s", kTitleText);
  Pause(timer, pauseCount);
  host.EndModule();
}
