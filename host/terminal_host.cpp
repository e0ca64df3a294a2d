/*
 * Turns the wall's calls into terminal bytes, and the caller's keys into answers and lines. All
 * traffic goes through line_, which Open sets up and which also knows when the run has ended.
 * After each wait for a key that end is checked before the key is used. Screen and settings files
 * come from folder_, with GoesOn() passed along so that a long read can stop when the run does.
 */
#include "host/terminal_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line/line_editor.h"
#include "text/decimal.h"
#include "text/format_text.h"

bool TerminalHost::GoesOn() {
  // Signals are taken in first, so one that has just arrived already counts in the answer.
  line_.CheckSignals();
  return !line_.Ended();
}

void TerminalHost::Open(const LineSetup& setup) {
  const bool utf8 = SpeaksUtf8(
      setup.charset,
      [](const char* name) -> const char* { return std::getenv(name); });
  line_.Open(setup.socket, setup.secondsLeft, utf8);
}

void TerminalHost::PutText(const char* format, const char* value) {
  line_.CheckSignals();
  if (line_.Ended()) return;
  // ANSI terminals do not clear on a form feed.
  if (value == nullptr && std::strcmp(format, "\f") == 0) {
    // Clearing need not move the cursor, so the homing sequence follows: 4 + 3 = 7 bytes.
    line_.Send("\x1b[2J\x1b[H", 7);
  } else {
    const FormatPieces pieces = SplitFormat(format, value);
    line_.Send(pieces.head, pieces.headLength);
    line_.Send(pieces.value, pieces.valueLength);
    line_.Send(pieces.tail, std::strlen(pieces.tail));
  }
  if (line_.state() == CallerLine::State::kFinished) line_.Flush();
}

void TerminalHost::MoveCursor(std::uint16_t column, std::uint16_t row) {
  // Room for two numbers of the most digits, the two opening bytes, the semicolon and the H. ANSI
  // wants the row first, so column 33, row 10 becomes ESC[10;33H, sent by its length of 8 without
  // a terminator.
  char move[2 + 2 * kMostDecimalDigits + 2] = {'\x1b', '['};
  std::size_t n = 2;
  n += PutDecimal(row, move + n);
  move[n++] = ';';
  n += PutDecimal(column, move + n);
  move[n++] = 'H';
  line_.Send(move, n);
}

void TerminalHost::SetInputColour(std::uint8_t colour) {
  // PC colours count blue before red; ANSI counts red first.
  static constexpr char kAnsi[] = "04261537";
  // Bit 3 picks bright, the low three bits index the table: 6 gives ESC[0;33m and 14 gives
  // ESC[1;33m. Nothing is sent yet; ReadLine sends it before the first echo.
  std::snprintf(inputColour_, sizeof inputColour_, "\x1b[%c;3%cm",
                (colour & 8) ? '1' : '0', kAnsi[colour & 7]);
}

std::uint8_t TerminalHost::AskYesNo(std::uint8_t enterMeansYes) {
  // Any other key is passed over without an echo, and the wait goes on.
  for (;;) {
    const Key key = line_.NextKey();
    if (line_.Ended()) return 0;
    const bool yes = (key.kind == Key::kCharacter &&
                      (key.character == 'y' || key.character == 'Y')) ||
                     (key.kind == Key::kEnter && enterMeansYes != 0);
    const bool no = key.kind == Key::kCharacter &&
                    (key.character == 'n' || key.character == 'N');
    if (yes || no) {
      line_.Send(yes ? "Yes" : "No", yes ? 3 : 2);
      // Keys that came in the same burst as the answer (the Enter after it,
      // the "es" of "yes") are not meant for the next field.
      line_.DropTypeAhead();
      return yes ? 1 : 0;
    }
  }
}

void TerminalHost::ReadLine(char* buffer, int limit, std::uint8_t) {
  // Stays empty until the line is done, so text half typed when the run ends is discarded.
  buffer[0] = '\0';
  editor_.Start(limit);
  line_.Send(inputColour_, std::strlen(inputColour_));
  for (;;) {
    const Key key = line_.NextKey();
    if (line_.Ended()) return;
    const LineEditor::Result result = editor_.Feed(key);
    switch (result.echo) {
      case LineEditor::Echo::kNothing:
        break;
      case LineEditor::Echo::kCharacter: {
        const char character = static_cast<char>(result.character);
        line_.Send(&character, 1);
        break;
      }
      case LineEditor::Echo::kErase:
        // A backspace only moves the cursor, so a space overwrites the character and a second
        // backspace returns to its place.
        line_.Send("\b \b", 3);
        break;
      case LineEditor::Echo::kDone:
        // The extra byte is the terminator, so buffer needs room for limit + 1 bytes.
        std::memcpy(buffer, editor_.text(),
                    static_cast<std::size_t>(editor_.length()) + 1);
        line_.FinishLine();
        return;
    }
  }
}

void TerminalHost::ShowScreenFile(std::uint8_t, const char* fileName) {
  line_.CheckSignals();
  if (line_.Ended()) return;
  const int error = ShowBoardScreen(
      folder_, fileName,
      [this](const char* bytes, std::size_t length) {
        line_.Send(bytes, length);
      },
      [this] { return GoesOn(); });
  // Other errors leave the flag as it was.
  if (error == ENOENT) screenMissing_ = true;
}

void TerminalHost::ReadSetting(const char* name, const char* key,
                               char* buffer, int limit) {
  // Checked here because the first Get would otherwise start reading the file.
  if (line_.Ended()) {
    buffer[0] = '\0';
    return;
  }
  settings_.Get(folder_, name, key, buffer, limit, [this] { return GoesOn(); });
}

void TerminalHost::EndModule() { line_.End(); }

void TerminalHost::Sleep(std::int32_t microseconds) {
  line_.Pause(microseconds);
}
