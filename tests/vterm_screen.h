#pragma once

// End-to-end support: what a caller's 80x25 ANSI terminal shows for the bytes
// the program wrote, read back cell by cell.

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

/// The sixteen PC text colours, in the PC's order (blue is 1, red is 4);
/// ANSI's bold + colour n is PC colour n + 8.
enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kBrightBlue = 9,
  kBrightGreen = 10,
  kBrightCyan = 11,
  kBrightRed = 12,
  kBrightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

/// The ANSI sequence that selects `colour` as the foreground on a black
/// background: "\e[0;3Nm", or "\e[1;3Nm" for the bright half.
std::string Sgr(PcColour colour);

/// Clears the screen and homes the cursor, as the program does for "\f".
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

/// The part of `output` before the last screen clear: what the caller saw
/// just before the last screen began (the closing screen, at a normal end).
/// All of `output` when it holds no clear.
std::string_view BeforeLastClear(std::string_view output);

/// One character cell.
struct Cell {
  std::string text;         ///< the character as UTF-8; " " when blank
  int colour = kLightGrey;  ///< foreground, a PcColour
  int background = kBlack;  ///< background, a PcColour
  bool visible() const;     ///< shows something: not blank, not black on black
};

/// A terminal of 80 columns and 25 rows fed raw output bytes. In UTF-8 mode
/// the bytes are decoded as UTF-8; otherwise each byte is one character, as
/// on a CP437 terminal (libvterm then shows a high byte as its low seven bits,
/// so check such bytes in the raw output instead).
class VtermScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  explicit VtermScreen(bool utf8);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  /// Feeds `bytes` as the terminal would receive them.
  void Feed(std::string_view bytes);

  /// The cell at `column`, `row`, both counted from 1.
  Cell At(int column, int row) const;

  /// Row `row` (from 1) as UTF-8 text, blanks at the end trimmed.
  std::string RowText(int row) const;

  /// Row `row` as the caller sees it: cells drawn black on black read as
  /// blanks; blanks at the end trimmed.
  std::string VisibleRowText(int row) const;

  /// Columns `first` to `last` of row `row` as UTF-8 text, nothing trimmed.
  std::string Text(int first, int last, int row) const;

  /// The cursor's column and row, counted from 1.
  int CursorColumn() const;
  int CursorRow() const;

  /// True when some cell of the screen shows something.
  bool AnythingVisible() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};
