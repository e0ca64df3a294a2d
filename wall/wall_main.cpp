#include "wall/wall_main.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wall/closing_screen.h"
#include "wall/settings_table.h"
#include "wall/wall_list.h"

namespace {

constexpr std::uint16_t kInputRow = 21;    // entry 12, the freed row
constexpr std::uint16_t kNameEnd = 32;     // names stand right-aligned to here
constexpr std::uint16_t kNameStart = 21;   // where a name field begins
constexpr std::uint16_t kTextColumn = 36;  // texts stand left-aligned from here
constexpr std::uint16_t kQuestionColumn = 38;
constexpr std::uint16_t kQuestionRow = 23;

// Every fault of a failed save, and every word of the flood limit, is worth
// at least this long a look.
constexpr PauseCount kReadingMicroseconds = 2000000;

std::uint16_t NameColumn(const char* name) {
  return static_cast<std::uint16_t>(kNameEnd + 1 - std::strlen(name));
}

void DrawEntry(HostServices& host, const WallEntry& entry, std::uint16_t row) {
  host.MoveCursor(NameColumn(entry.name), row);
  host.PutText("\x1b[0;36m%s", entry.name);
  host.MoveCursor(kTextColumn, row);
  host.PutText("\x1b[1;36m%s", entry.text);
}

void ShowScreen(HostServices& host) {
  host.PutText("\f");
  host.ShowScreenFile(5, kScreenFileName);
}

}  // namespace

void WallMain::PauseToRead(Timer& timer) const {
  Pause(timer, state_.pauseCount > kReadingMicroseconds ? state_.pauseCount
                                                        : kReadingMicroseconds);
}

void WallMain::AddLine(HostServices& host, Timer& timer, WallStore& store,
                       const WallCaller& caller) {
  ShowScreen(host);
  for (int n = 2; n <= kWallSize; ++n) {
    DrawEntry(host, state_.list.Entry(n), static_cast<std::uint16_t>(8 + n));
  }
  // Black on black over the input fields hides the screen file's drawing
  // there without showing anything; the digits mean nothing.
  host.MoveCursor(kNameStart, kInputRow);
  host.PutText("\x1b[0;30m123425678901");
  host.MoveCursor(kTextColumn, kInputRow);
  host.PutText("\x1b[0;30m12323478959382053452523451245678901");

  host.SetInputColour(6);
  host.MoveCursor(kNameStart, kInputRow);
  host.ReadLine(newEntry_.name, kTypedNameLimit, 0x80);
  if (host.Ended()) return;
  if (newEntry_.name[0] == '\0') {
    std::strcpy(newEntry_.name, kHandleLeftEmpty);
  }
  host.MoveCursor(kNameStart, kInputRow);
  host.PutText("\x1b[0;30m123245678901");
  host.MoveCursor(NameColumn(newEntry_.name), kInputRow);
  host.PutText("\x1b[0;36m%s", newEntry_.name);

  host.MoveCursor(kTextColumn, kInputRow);
  host.SetInputColour(6);
  host.ReadLine(newEntry_.text, kTextLimit, 0x80);
  if (host.Ended()) return;
  if (newEntry_.text[0] == '\0') {
    std::strcpy(newEntry_.text, kTextLeftEmpty);
  }
  // Saved before anything more is drawn: a line that takes no output would
  // hold the save up, and a SIGTERM meanwhile would lose the line. Whatever
  // ends the run from here on, the line stands.
  const SaveResult result = store.Add(newEntry_, caller.author);
  host.MoveCursor(kTextColumn, kInputRow);
  host.PutText("\x1b[1;36m%s", newEntry_.text);
  if (result.error != 0) {
    host.PutText("\f");
    host.PutText("\x1b[1;36mKind of an Error occured");
    PauseToRead(timer);
  } else if (caller.listener != nullptr) {
    caller.listener->Saved(result.logError);
  }
  ClosingScreen(host, timer, state_.pauseCount);
}

void WallMain::TellTheWait(HostServices& host, Timer& timer, int minutes) {
  char count[16];
  std::snprintf(count, sizeof count, "%d", minutes);
  host.MoveCursor(kQuestionColumn, kQuestionRow);
  host.PutText(minutes == 1 ? "\x1b[1;30mNeXT LiNe iN %s MiNuTe"
                            : "\x1b[1;30mNeXT LiNe iN %s MiNuTeS",
               count);
  PauseToRead(timer);
  ClosingScreen(host, timer, state_.pauseCount);
}

int WallMain::Run(HostServices& host, Timer& timer, WallStore& store,
                  const WallCaller& caller) {
  LoadWall(host, state_);
  ShowScreen(host);
  for (int n = 1; n <= kWallSize; ++n) {
    DrawEntry(host, state_.list.Entry(n), static_cast<std::uint16_t>(9 + n));
  }
  if (caller.minutesToWait > 0) {
    TellTheWait(host, timer, caller.minutesToWait);
  } else {
    host.MoveCursor(kQuestionColumn, kQuestionRow);
    host.PutText("\x1b[1;30maDD a LiNe ? ");
    const bool yes = host.AskYesNo(1) != 0;
    if (host.Ended()) return 0;
    if (yes) {
      AddLine(host, timer, store, caller);
    } else {
      ClosingScreen(host, timer, state_.pauseCount);
    }
  }
  return 0;
}
