#pragma once

// End-to-end support: the wall a test puts on its board, the screen it expects
// to see, and the checks every run shares.

#include <algorithm>
#include <array>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/board_folder.h"
#include "tests/pty_session.h"
#include "tests/settings_text.h"
#include "tests/vterm_screen.h"

// A closing screen takes a few seconds at its slowest setting; a run that
// needs far longer is stuck. Both are safety nets, never what a test checks.
inline constexpr auto kRunTimeout = std::chrono::seconds(30);
inline constexpr auto kShowTimeout = std::chrono::seconds(15);
// A hang-up must end the run at once. What this tells apart is a run that
// never noticed and waits out the 200-second idle limit; it leaves a loaded
// machine, and a sanitizer build, plenty of room.
inline constexpr auto kPromptly = std::chrono::seconds(5);

inline constexpr std::string_view kQuestion = "aDD a LiNe ? ";
inline constexpr int kQuestionRow = 23;
inline constexpr int kQuestionColumn = 38;
inline constexpr int kFirstWallRow = 10;
inline constexpr int kInputRow = 21;
inline constexpr int kNameEnd = 32;
inline constexpr int kTextColumn = 36;
inline constexpr int kTextEnd = 70;
inline constexpr std::string_view kCoverText = "DoN'T FoRGeT To DiSTRiBuTe";
inline constexpr std::string_view kDefaultName = "a LaMeR";
inline constexpr std::string_view kDefaultText = "i DeFeNaTeLy aM a LaMeR";

inline constexpr const char* kUtf8Locale = "C.UTF-8";
inline constexpr const char* kPlainLocale = "C";

// The full path of `program` as found on PATH, then in the folders `more`
// lists (colon-separated); empty when it is not there.
inline std::string FindOnPath(const std::string& program,
                              const std::string& more = "") {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  if (!more.empty()) dirs.append(":").append(more);
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A run under strace, following its children, with `flags` (which say what
// it traces, injects and where the trace goes); fails the test when strace
// is missing.
inline SessionOptions UnderStrace(std::vector<std::string> flags) {
  SessionOptions options;
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) {
    ADD_FAILURE() << "strace is needed to slow the disk down or to watch the "
                     "save (apt-get install strace)";
    return options;
  }
  options.wrapper = {strace, "-f"};
  options.wrapper.insert(options.wrapper.end(), flags.begin(), flags.end());
  return options;
}

// A disk whose every sync takes `microseconds` (and the door's other calls
// none), as a busy or networked disk.
inline SessionOptions SlowSyncs(long microseconds) {
  return UnderStrace({"--seccomp-bpf", "-e", "trace=fsync", "-e",
                      "inject=fsync:delay_enter=" + std::to_string(microseconds),
                      "-o", "/dev/null"});
}


// Names of every length that matters (12, 1, none), a full-length text, and
// a "%s" that must be shown as typed.
inline Wall SampleWall() {
  return {{
      {"sysop", "first!"},
      {"abcdefghijkl", "twelve-letter handle here"},
      {"x", "one-letter name"},
      {"", ""},
      {"Mallory", "the quick brown fox jumps over it!!"},
      {"rowan", "line six"},
      {"kit", "100%s sure"},
      {"delta9", "line eight"},
      {"eve", "line nine"},
      {"bo", "line ten"},
      {"quinn", "line eleven"},
      {"zoe", "line twelve"},
  }};
}

// Every node's line is in `after` exactly once, after the old lines that are
// left, which keep their order; the nodes' own order is the saves' and not
// promised.
inline void ExpectEveryLineOnce(const Wall& before, const Wall& after,
                                std::vector<Entry> lines) {
  const std::size_t kept = 12 - lines.size();
  for (std::size_t n = 0; n < kept; ++n) {
    EXPECT_EQ(after[n], before[n + lines.size()]) << "entry " << n + 1;
  }
  std::vector<Entry> added(after.begin() + static_cast<long>(kept), after.end());
  auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(added.begin(), added.end(), byName);
  std::sort(lines.begin(), lines.end(), byName);
  EXPECT_EQ(added, lines);
}

// The test board's screen: line art and a PC square on top, rows 10 to 21
// filled so that the wall is seen to be drawn over it, and a SAUCE record
// after the end-of-file mark that must never be shown.
inline constexpr char kFill = ':';
inline constexpr int kFillWidth = 78;

inline std::string ScreenArt() {
  std::string art = Sgr(kBlue) + "\xDA" + std::string(20, '\xC4') + "\xBF\r\n";
  art += Sgr(kWhite) + "\xFE quipwall test board \xFE\r\n";
  for (int row = 3; row < kFirstWallRow; ++row) art += "\r\n";
  for (int row = kFirstWallRow; row <= kInputRow; ++row) {
    art += Sgr(kBlue) + std::string(kFillWidth, kFill) + "\r\n";
  }
  return art + "\x1b[0m";
}
inline const std::string kScreenTrailer =
    "\x1a"
    "SAUCE00 test board, never shown";

// The text of one screen row, built cell by cell from UTF-8 pieces.
class RowImage {
 public:
  RowImage() : cells_(VtermScreen::kColumns, " ") {}

  RowImage& Fill(int first, int last, char c) {
    for (int column = first; column <= last; ++column) cells_[column - 1] = c;
    return *this;
  }
  RowImage& Blank(int first, int last) { return Fill(first, last, ' '); }
  RowImage& Put(int column, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++column) {
      std::size_t length = 1;
      while (i + length < utf8.size() &&
             (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) {
        ++length;
      }
      cells_[column - 1] = std::string(utf8.substr(i, length));
      i += length;
    }
    return *this;
  }
  std::string Text() const {
    std::string text;
    for (const std::string& cell : cells_) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

 private:
  std::vector<std::string> cells_;
};

inline int NameColumn(std::string_view name) {
  return kNameEnd + 1 - static_cast<int>(name.size());
}

// A wall row of the test screen with `entry` drawn over the fill.
inline std::string WallRowText(const Entry& entry) {
  return RowImage()
      .Fill(1, kFillWidth, kFill)
      .Put(NameColumn(entry.name), entry.name)
      .Put(kTextColumn, entry.text)
      .Text();
}

inline std::string QuestionRowText(std::string_view answer) {
  return RowImage()
      .Put(kQuestionColumn, std::string(kQuestion) + std::string(answer))
      .Text();
}

// Control bytes made readable for a failure message; the tail only.
inline std::string Escaped(std::string_view bytes) {
  constexpr std::size_t kTail = 1500;
  if (bytes.size() > kTail) bytes = bytes.substr(bytes.size() - kTail);
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

inline void ExpectCleanExit(const ExitReport& report) {
  EXPECT_TRUE(report.finished)
      << "still running after " << report.elapsed.count()
      << " ms: " << Escaped(report.output);
  EXPECT_TRUE(report.exited) << "ended by signal " << report.signal;
  EXPECT_EQ(report.code, 0);
}

inline void ExpectColours(const VtermScreen& screen, int first, int last, int row,
                   int colour) {
  for (int column = first; column <= last; ++column) {
    EXPECT_EQ(screen.At(column, row).colour, colour)
        << "column " << column << ", row " << row;
  }
}

// Every test gets a board folder of its own.
class WallRun : public ::testing::Test {
 protected:
  void WriteBoard(const Wall& wall, std::string_view scrolldelay = "x") {
    WriteBoard(SettingsText(wall, scrolldelay));
  }
  void WriteBoard(std::string_view settings) {
    board_.WriteSettings(settings);
    board_.WriteScreen(ScreenArt() + kScreenTrailer);
  }

  /// Starts a run in the board folder; `options` say how, but for the
  /// folder and the environment, which are the board's and `locale`'s.
  std::unique_ptr<PtySession> Start(const char* locale,
                                    SessionOptions options = {}) {
    options.folder = board_.path();
    options.environment = LocaleEnvironment(locale);
    return std::make_unique<PtySession>(options);
  }
  std::unique_ptr<PtySession> Start(const char* locale, Line line) {
    SessionOptions options;
    options.line = line;
    return Start(locale, options);
  }

  // Starts a run and waits until the wall asks its question.
  std::unique_ptr<PtySession> StartAtQuestion(const char* locale,
                                              SessionOptions options = {}) {
    auto session = Start(locale, options);
    EXPECT_TRUE(session->started());
    EXPECT_TRUE(session->WaitForOutput(kQuestion, kShowTimeout))
        << "no question: " << Escaped(session->output());
    return session;
  }
  std::unique_ptr<PtySession> StartAtQuestion(const char* locale, Line line) {
    SessionOptions options;
    options.line = line;
    return StartAtQuestion(locale, options);
  }

  // Answers the question and waits until the name field is open: keys sent
  // in one burst with the answer are dropped, so the name must come after.
  static void AnswerYes(PtySession& session, std::string_view answer = "y") {
    const std::size_t from = session.output().size();
    ASSERT_TRUE(session.Type(answer));
    ASSERT_TRUE(session.WaitForOutput(NameField(), kShowTimeout, from))
        << "no name field: " << Escaped(session.output());
  }

  // Answers yes (with `answer`) and types a whole line: `name` and `text`,
  // each ended by Enter.
  static void AddALine(PtySession& session, const std::string& name,
                       const std::string& text, std::string_view answer = "y") {
    AnswerYes(session, answer);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(session.Type(name + "\r" + text + "\r"));
  }

  // Answers yes and types a whole line, all but the last Enter; returns once
  // the text has been echoed, so that the run sits in front of its save.
  static void TypeAllButTheLastEnter(PtySession& session, const Entry& entry) {
    AnswerYes(session);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::size_t from = session.output().size();
    ASSERT_TRUE(session.Type(entry.name + "\r" + entry.text));
    ASSERT_TRUE(session.WaitForOutput(entry.text, kShowTimeout, from))
        << Escaped(session.output());
  }

  // `count` nodes of this board at the question, each with its line typed
  // but for the last Enter: node k's line is "nodek", "line from node k".
  std::vector<std::unique_ptr<PtySession>> NodesBeforeTheLastEnter(
      int count, std::vector<Entry>& lines) {
    std::vector<std::unique_ptr<PtySession>> nodes;
    for (int k = 1; k <= count && !HasFailure(); ++k) {
      nodes.push_back(StartAtQuestion(kPlainLocale));
      lines.push_back(
          {"node" + std::to_string(k), "line from node " + std::to_string(k)});
    }
    for (std::size_t k = 0; k < nodes.size() && !HasFailure(); ++k) {
      TypeAllButTheLastEnter(*nodes[k], lines[k]);
    }
    return nodes;
  }

  // The cursor on the name field, in the colour typing echoes in.
  static std::string NameField() {
    return "\x1b[" + std::to_string(kInputRow) + ";21H" + Sgr(kBrown);
  }

  std::vector<std::string> BoardFiles() const {
    return {BoardFolder::kScreen, BoardFolder::kSettings};
  }

  BoardFolder board_;
};
