/*
 * Plays a run's raw bytes into a libvterm terminal and lets a test question the resulting screen.
 * Feed advances the terminal; At turns one of its cells into UTF-8 text and PC colours, and the
 * row readers and AnythingVisible are built on At. Callers count rows and columns from 1 and
 * libvterm from 0, so At and the cursor getters shift by one.
 */
#include "tests/vterm_screen.h"

#include <vterm.h>

#include <cstdint>

namespace {

// ANSI numbers its eight colours red first, the PC blue first.
constexpr int kAnsiToPc[8] = {kBlack, kRed,     kGreen, kBrown,
                              kBlue,  kMagenta, kCyan,  kLightGrey};
// The swap of red and blue is its own inverse, so both tables hold the same numbers: PC red 4
// gives ANSI 1, and ANSI 1 gives 4.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The first byte carries the length mark and the top bits, each later one six bits: U+00E9
    // becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm keeps the indexed colour as selected and bold as an attribute; a
// PC shows bold + colour n as the bright colour n + 8.
int PcColourOf(const VTermColor& colour, bool bold, bool foreground) {
  int pc = foreground ? kLightGrey : kBlack;
  const bool isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                                    : VTERM_COLOR_IS_DEFAULT_BG(&colour);
  // Colours given as RGB or with an index of 16 and up keep the default set above.
  if (!isDefault && VTERM_COLOR_IS_INDEXED(&colour) &&
      colour.indexed.idx < 16) {
    const int index = colour.indexed.idx;
    // Bit 3 is the bright half and passes unchanged: index 9 gives 4 + 8 = 12, kBrightRed.
    pc = kAnsiToPc[index & 7] + (index & 8);
  }
  // The bound keeps an already bright colour from being raised twice.
  if (foreground && bold && pc < 8) pc += 8;
  return pc;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string Sgr(PcColour colour) {
  const int pc = static_cast<int>(colour);
  std::string sequence = "\x1b[";
  // The leading 0 also drops an earlier bold. kYellow, 14, gives "1;33"; kBrown, 6, gives "0;33".
  sequence += pc >= 8 ? '1' : '0';
  sequence += ";3";
  sequence += static_cast<char>('0' + kPcToAnsi[pc & 7]);
  sequence += 'm';
  return sequence;
}

std::string_view BeforeLastClear(std::string_view output) {
  const std::size_t at = output.rfind(kClearScreen);
  return at == std::string_view::npos ? output : output.substr(0, at);
}

bool Cell::visible() const {
  // A blank does not count even on a coloured background.
  if (text == " ") return false;
  return !(colour == kBlack && background == kBlack);
}

VtermScreen::VtermScreen(bool utf8) : vt_(vterm_new(kRows, kColumns)) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

// The screen belongs to `vt_` and is freed with it.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

Cell VtermScreen::At(int column, int row) const {
  VTermScreenCell raw{};
  VTermPos pos{};
  pos.row = row - 1;
  pos.col = column - 1;
  Cell cell;
  if (vterm_screen_get_cell(screen_, pos, &raw) == 0) return cell;
  const bool bold = raw.attrs.bold != 0;
  cell.colour = PcColourOf(raw.fg, bold, true);
  cell.background = PcColourOf(raw.bg, false, false);
  // A wide character's second half holds no character of its own.
  if (raw.chars[0] != static_cast<std::uint32_t>(-1)) {
    // One cell may hold a base character and its combining marks, ended by a zero unless the array
    // is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      AppendUtf8(raw.chars[i], cell.text);
    }
  }
  // The second half of a wide character thus reads as a blank, and Text shows a space after it.
  if (cell.text.empty()) cell.text.push_back(' ');
  return cell;
}

std::string VtermScreen::Text(int first, int last, int row) const {
  std::string text;
  for (int column = first; column <= last; ++column)
    text += At(column, row).text;
  return text;
}

std::string VtermScreen::RowText(int row) const {
  return TrimEnd(Text(1, kColumns, row));
}

std::string VtermScreen::VisibleRowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    const Cell cell = At(column, row);
    // Hidden cells are replaced one by one, so the text after them keeps its column.
    text += cell.visible() ? cell.text : " ";
  }
  return TrimEnd(text);
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

bool VtermScreen::AnythingVisible() const {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (At(column, row).visible()) return true;
    }
  }
  return false;
}
