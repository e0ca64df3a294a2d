// The sysop's side of the wall, on the real program: a removal while nodes
// save, the export a save refreshes, a caller held back by the flood limit,
// a log that cannot be written, and walls a removal must leave alone.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/log_line.h"
#include "tests/board_folder.h"
#include "tests/door32_text.h"
#include "tests/pty_session.h"
#include "tests/vterm_screen.h"
#include "tests/wall_fixture.h"

namespace {

// Runs the real program in scratch board folders and checks what it leaves behind: the settings
// file, the log, the exported pages, the caller's screen and stderr. A test writes a wall, starts
// callers as sessions or the sysop's commands through Command, waits for them to end and then
// compares the files, mostly byte for byte. Several tests hold callers just before their last
// Enter, so that the saves and whatever competes with them overlap. Callers who need a name get a
// drop file from DropFile, and LogLineOf writes the past that the flood limit looks at.
constexpr std::string_view kErrorText = "Kind of an Error occured";

// Adds to WallRun what the sysop's tests share: running a command to its end, and a drop file that
// gives the caller a name.
class Sysop : public WallRun {
 protected:
  // One of the sysop's commands in the board folder, run to its end.
  ExitReport Command(const std::vector<std::string>& arguments,
                     bool unprivileged = false) {
    SessionOptions options;
    options.unprivileged = unprivileged;
    options.line = Line::kPipe;
    options.arguments = arguments;
    options.captureStderr = true;
    auto session = Start(kUtf8Locale, options);
    // A command gets no keys: with its input closed, one that tried to read would meet the end of
    // input rather than wait out kRunTimeout.
    session->CloseInput();
    return session->Wait(kRunTimeout);
  }

  // A drop file for a caller on stdio whose alias is "jq" and a PC square,
  // on node 3.
  std::string DropFile() {
    node_.Write("door32.sys", Door32Text("0", "0", "60"));
    return node_.File("door32.sys");
  }

  // Apart from board_, so the drop file never counts among the board's own files. As a member it
  // lasts as long as the test, and so do the paths DropFile returns.
  BoardFolder node_;
};

// What the caller saw just before the closing screen.
std::string RowBeforeClosing(const ExitReport& report, int row) {
  // False means a screen that is not UTF-8, so this suits sessions started under kPlainLocale.
  VtermScreen screen(false);
  // The closing screen begins by clearing; fed whole, the output would leave nothing of the rows
  // the caller saw before it.
  screen.Feed(BeforeLastClear(report.output));
  return screen.VisibleRowText(row);
}

// Name and text must both match, so a line saved with half its text counts as missing.
bool Holds(const Wall& wall, const Entry& entry) {
  return std::find(wall.begin(), wall.end(), entry) != wall.end();
}

// The log line the door writes for a line `secondsAgo` ago by `user`.
std::string LogLineOf(long long secondsAgo, const std::string& user) {
  // Formatted by the program's own FormatLogLine, so the door meets a line in the form it writes
  // itself. The time is counted back from now, which keeps the line's age right whenever the test
  // runs.
  LogLine line;
  line.time = static_cast<long long>(std::time(nullptr)) - secondsAgo;
  line.node = 1;
  // Cuts a user too long for the field instead of writing past it.
  std::snprintf(line.user, sizeof line.user, "%s", user.c_str());
  std::snprintf(line.handle, sizeof line.handle, "earlier");
  std::snprintf(line.text, sizeof line.text, "an earlier line");
  char out[kLogLineCapacity];
  return std::string(out, FormatLogLine(line, out));
}

// --- A removal while callers save ------------------------------------------

TEST_F(Sysop, ARemovalWhileTwelveNodesSaveLosesNoCallersLine) {
  const Wall before = NumberedWall();
  WriteBoard(before);
  std::vector<Entry> lines;
  // Twelve callers have loaded the wall and typed all but the last Enter; lines[k] is what
  // nodes[k] is about to save, and the checks below rely on that order.
  auto nodes = NodesBeforeTheLastEnter(12, lines);
  ASSERT_FALSE(HasFailure());
  // All the Enters go out before anything is waited for, so the saves run against each other and
  // against the removal.
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  // Which line stands sixth depends on how many saves came first. With none it is old6; after
  // eight, the wall is old9 to old12 and then eight callers' lines, so the sixth is the second
  // caller's. The test therefore takes the line from the command's answer.
  const ExitReport removal = Command({"--remove", "6"});
  std::vector<bool> failed;
  for (auto& node : nodes) {
    const ExitReport report = node->Wait(kRunTimeout);
    ExpectCleanExit(report);
    // A save may fail in this crowd as long as its caller is told; such a caller's line is not
    // looked for below.
    failed.push_back(RowBeforeClosing(report, 1) == kErrorText);
  }

  // The removal says what it took: "removed  6", the handle, the text.
  ASSERT_TRUE(removal.exited && removal.code == 0)
      << removal.code << ": " << removal.errors;
  // Reading by words skips the runs of spaces between the columns. The handle must be a single
  // word, as those used here are; the text has spaces and is taken to the end of the line.
  std::istringstream said(removal.output);
  std::string word, number, handle, text;
  said >> word >> number >> handle;
  std::getline(said >> std::ws, text);
  ASSERT_EQ(word + " " + number, "removed 6") << removal.output;
  const Entry removed{handle, text};

  const std::string settings = board_.ReadSettings();
  const Wall after = ParseWall(settings);
  // Writing the parsed wall out again must give the same bytes, which a torn, doubled or cut-off
  // file would not.
  EXPECT_EQ(settings, SettingsText(after, "x")) << "not a whole settings file";
  EXPECT_FALSE(Holds(after, removed)) << removal.output;
  for (int k = 0; k < 12; ++k) {
    // The wall has twelve rows for twelve callers, so they cannot push each other's lines off: a
    // line may be absent only if its caller saw the error or the removal took it.
    if (!failed[k] && lines[k] != removed) {
      EXPECT_TRUE(Holds(after, lines[k])) << lines[k].name;
    }
  }
  EXPECT_EQ(board_.Names(), BoardFiles());

  // The log accounts for every caller's row, the removal in its place.
  const ExitReport list = Command({"--list"});
  ASSERT_EQ(list.code, 0) << list.errors;
  std::istringstream rows(list.output);
  std::string row;
  for (int n = 1; std::getline(rows, row); ++n) {
    // A test for "begins with": the old rows were written straight into the settings file and
    // never passed through the log, so only the nodes' rows are checked.
    if (after[n - 1].name.rfind("node", 0) == 0) {
      EXPECT_NE(row.find("  node -  -"), std::string::npos) << row;
    }
  }
}

// --- The wall on the web page ----------------------------------------------

TEST_F(Sysop, TheExportIsRefreshedByEverySavedLine) {
  WriteBoard(NumberedWall());
  BoardFolder web;
  // What an export that died half way left: nobody holds it, so it goes;
  // the web master's own file by a like name stays.
  web.Write(".quipwall.html.tmp.1.dead", "<ol class=\"quipwall\">");
  web.Write(".quipwall.html.swp", "being edited");
  const ExitReport exported = Command({"--export", web.path()});
  ASSERT_EQ(exported.code, 0) << exported.errors;
  EXPECT_EQ(web.Read(".quipwall.html.swp"), "being edited");
  ASSERT_EQ(unlink(web.File(".quipwall.html.swp").c_str()), 0);
  const std::vector<std::string> files = {"index.html", "quipwall.html",
                                          "quipwall.json", "quipwall.txt"};
  EXPECT_EQ(web.Names(), files);
  // New files are for everyone to read, as the umask allows.
  const mode_t umaskNow = umask(022);
  umask(umaskNow);
  for (const std::string& file : files) {
    struct stat made {};
    ASSERT_EQ(stat(web.File(file).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u & ~umaskNow) << file;
  }
  EXPECT_NE(web.Read("quipwall.json")
                .find("{\"handle\": \"old1\", \"text\": \"old line 1\", "
                      "\"time\": null}"),
            std::string::npos)
      << web.Read("quipwall.json");

  // A board's caller, whom the log knows by node and board user.
  SessionOptions options;
  options.arguments = {"--web", web.path(), DropFile()};
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, "neo", "<fresh> & \"new\"");
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));

  // The new line, with the time the log knows, the oldest gone; no file
  // half written is left behind.
  EXPECT_EQ(web.Names(), files);
  ASSERT_NE(board_.Read(BoardFolder::kLog).find("\t3\tjq\xFE\tneo\t"), std::string::npos);
  // The export is for anyone to read: no file of it names the node or the
  // board user, which only the sysop's --list shows.
  for (const std::string& file : files) {
    EXPECT_EQ(web.Read(file).find("jq"), std::string::npos) << file;
    EXPECT_EQ(web.Read(file).find("node 3"), std::string::npos) << file;
  }
  const std::string json = web.Read("quipwall.json");
  EXPECT_NE(
      json.find("{\"handle\": \"neo\", \"text\": \"<fresh> & \\\"new\\\"\", "
                "\"time\": \"20"),
      std::string::npos)
      << json;
  const std::string html = web.Read("quipwall.html");
  EXPECT_NE(html.find("<span class=\"quipwall-handle\">neo</span> "
                      "<span class=\"quipwall-text\">&lt;fresh&gt; &amp; "
                      "&quot;new&quot;</span> <time"),
            std::string::npos)
      << html;
  EXPECT_NE(web.Read("quipwall.txt").find("neo  <fresh> & \"new\""),
            std::string::npos);
  // The page of its own serves the same rows.
  EXPECT_NE(web.Read("index.html").find(html.substr(html.find("<ol"))),
            std::string::npos);
  EXPECT_EQ(json.find("\"old1\""), std::string::npos);
  EXPECT_EQ(html.find(">old1<"), std::string::npos);
  EXPECT_EQ(web.Read("quipwall.txt").find(" old1 "), std::string::npos);
}

TEST_F(Sysop, TheExportEndsWithTheNewestWallBehindASlowerOlderExport) {
  // The order is the point: the slow export must have begun before the caller's line is saved, and
  // both programs must have ended before the pages are read. The delay is in microseconds, so the
  // first fsync stalls for seven seconds.
  WriteBoard(NumberedWall());
  BoardFolder web;
  // An export whose first file syncs for longer than another export waits
  // for its turn: it has read the wall before the caller's line.
  SessionOptions slow =
      UnderStrace({"-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=7000000:when=1", "-o", "/dev/null"});
  slow.line = Line::kPipe;
  slow.arguments = {"--export", web.path()};
  slow.captureStderr = true;
  auto older = Start(kUtf8Locale, slow);
  ASSERT_TRUE(older->started());
  older->CloseInput();
  const auto deadline = std::chrono::steady_clock::now() + kShowTimeout;
  // A file whose name begins with ".quipwall." is one being written, the sign that the export is
  // past reading the wall.
  auto writing = [&web] {
    for (const std::string& name : web.Names()) {
      if (name.rfind(".quipwall.", 0) == 0) return true;
    }
    return false;
  };
  while (!writing() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop also ends at the deadline, so this tells a slow export that began from one that never
  // did.
  ASSERT_TRUE(writing()) << "the slow export never began";

  SessionOptions options;
  options.arguments = {"--web", web.path()};
  options.captureStderr = true;
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());
  AddALine(*session, "newest", "on the page at the end");
  ASSERT_FALSE(HasFailure());
  const ExitReport saved = session->Wait(kRunTimeout);
  ExpectCleanExit(saved);
  // Finding another export at work is no fault to report: the sysop is told nothing.
  EXPECT_EQ(saved.errors, "");
  // Reading before this export has ended could find the pages still without the caller's line.
  const ExitReport exported = older->Wait(kRunTimeout);
  EXPECT_EQ(exported.code, 0) << exported.errors;

  for (const char* file : {"quipwall.txt", "quipwall.html", "quipwall.json"}) {
    EXPECT_NE(web.Read(file).find("on the page at the end"), std::string::npos)
        << file << ": " << web.Read(file);
  }
  EXPECT_EQ(web.Names(), (std::vector<std::string>{"index.html", "quipwall.html",
                                                   "quipwall.json", "quipwall.txt"}));
}

// --- The flood limit -------------------------------------------------------

struct LimitCase {
  const char* label;
  long long secondsAgo;  // the log's line, by
  const char* user;
  bool dropFile;
  bool limited;

  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }
};

class FloodLimit : public Sysop,
                   public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FloodLimit, HoldsBackTheBoardUserWhoAddedALineLately) {
  const LimitCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  const std::string log = LogLineOf(c.secondsAgo, c.user);
  // The log is planted before the door starts, and its one line decides the outcome.
  board_.Write(BoardFolder::kLog, log);
  const std::string before = board_.ReadSettings();
  SessionOptions options;
  options.arguments = {"--limit", "15"};
  if (c.dropFile) options.arguments.push_back(DropFile());
  auto session = Start(kPlainLocale, options);
  ASSERT_TRUE(session->started());
  // Each case waits for the text it expects; if the door took the other path, the wait would run
  // out and fail here.
  ASSERT_TRUE(
      session->WaitForOutput(c.limited ? "MiNuTeS" : kQuestion, kShowTimeout))
      << Escaped(session->output());
  ASSERT_TRUE(session->Type("y"));  // too late for a question, if there was one
  // Being asked is all this case has to show, so the caller leaves without adding a line.
  if (!c.limited) {
    session->HangUp();
    return;
  }
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  // The wall as ever, the wait where the question would stand.
  VtermScreen screen(false);
  screen.Feed(BeforeLastClear(report.output));
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(screen.RowText(kFirstWallRow + n - 1), WallRowText(wall[n - 1]))
        << "entry " << n;
  }
  // Added a minute ago: 14 minutes left, whatever the seconds.
  EXPECT_EQ(screen.RowText(kQuestionRow),
            RowImage().Put(kQuestionColumn, "NeXT LiNe iN 14 MiNuTeS").Text());
  // Being held back writes nothing: neither the wall nor the log changes by a byte.
  EXPECT_EQ(board_.ReadSettings(), before);
  EXPECT_EQ(board_.Read(BoardFolder::kLog), log);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, FloodLimit,
    ::testing::Values(
        LimitCase{"AddedAMinuteAgo", 60, "jq\xFE", true, true},
        LimitCase{"AnotherUserAddedAMinuteAgo", 60, "bo", true, false},
        LimitCase{"AddedBeforeTheLimit", 16 * 60, "jq\xFE", true, false},
        LimitCase{"NoDropFileNoLimit", 60, "-", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A wall on a TCP port of its own, as inetd runs it: no board user, so the
// limit keys on the address each caller calls from.
TEST_F(Sysop, OnAPortOfItsOwnTheLimitHoldsBackTheAddressThatAddedALine) {
  const Wall before = NumberedWall();
  WriteBoard(before);
  auto call = [this](const char* from) {
    SessionOptions options;
    options.line = Line::kTcp;
    options.tcpFrom = from;
    options.arguments = {"--limit", "15", "--cp437"};
    return Start(kPlainLocale, options);
  };
  // Enter as a telnet client sends it.
  auto addALine = [](PtySession& session, const Entry& line) {
    AnswerYes(session);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(session.Type(line.name + "\r\n" + line.text + "\r\n"));
  };
  const Entry first{"two", "from 127.0.0.2"};
  const Entry other{"three", "from 127.0.0.3"};

  auto session = call("127.0.0.2");
  ASSERT_TRUE(session->WaitForOutput(kQuestion, kShowTimeout)) << Escaped(session->output());
  addALine(*session, first);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));

  // The same address again: told to wait, never asked.
  session = call("127.0.0.2");
  EXPECT_TRUE(session->WaitForOutput("MiNuTeS", kShowTimeout)) << Escaped(session->output());
  if (HasFailure()) session->HangUp();  // asked instead, and waiting for an answer
  const ExitReport held = session->Wait(kRunTimeout);
  ExpectCleanExit(held);
  EXPECT_EQ(held.output.find(kQuestion), std::string::npos) << Escaped(held.output);

  session = call("127.0.0.3");
  ASSERT_TRUE(session->WaitForOutput(kQuestion, kShowTimeout)) << Escaped(session->output());
  addALine(*session, other);
  ASSERT_FALSE(HasFailure());
  ExpectCleanExit(session->Wait(kRunTimeout));

  EXPECT_EQ(ParseWall(board_.ReadSettings()), Rolled(Rolled(before, first), other));
  // The log knows each line by its address, in the board user's field.
  const std::string log = board_.Read(BoardFolder::kLog);
  EXPECT_NE(log.find("\tadd\t-\t127.0.0.2\ttwo\tfrom 127.0.0.2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tadd\t-\t127.0.0.3\tthree\tfrom 127.0.0.3\n"), std::string::npos) << log;
}

// Both callers pass the limit at the start, when the log is still empty, so it must be judged
// again at the save for the second to be refused.
TEST_F(Sysop, TwoNodesOfOneUserStartingAtOnceAddOneLine) {
  const Wall before = NumberedWall();
  WriteBoard(before);
  SessionOptions options;
  options.arguments = {"--limit", "15", DropFile()};
  std::vector<std::unique_ptr<PtySession>> nodes;
  const std::vector<Entry> lines = {{"first", "from one node"},
                                    {"second", "from the other"}};
  // Both are asked: neither has saved yet.
  for (const Entry& line : lines) {
    nodes.push_back(StartAtQuestion(kPlainLocale, options));
    ASSERT_FALSE(HasFailure());
    TypeAllButTheLastEnter(*nodes.back(), line);
    ASSERT_FALSE(HasFailure());
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  int refused = 0;
  for (auto& node : nodes) {
    const ExitReport report = node->Wait(kRunTimeout);
    ExpectCleanExit(report);
    if (RowBeforeClosing(report, 1) == kErrorText) ++refused;
  }
  // Either node may win, so the test counts refusals instead of naming the loser.
  EXPECT_EQ(refused, 1);
  const Wall after = ParseWall(board_.ReadSettings());
  // Two truth values that differ mean exactly one of the lines is on the wall.
  EXPECT_NE(Holds(after, lines[0]), Holds(after, lines[1]));
  const std::string log = board_.Read(BoardFolder::kLog);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// --- A log that cannot be written ------------------------------------------

struct UnwritableLogCase {
  const char* label;
  bool fifo;  // else a link to a file elsewhere
  const char* error;

  friend void PrintTo(const UnwritableLogCase& c, std::ostream* os) { *os << c.label; }
};

class UnwritableLog : public Sysop,
                      public ::testing::WithParamInterface<UnwritableLogCase> {};

// The log comes second to the wall: the line is saved and the caller sees no error, while the
// sysop gets one line on stderr.
TEST_P(UnwritableLog, NeverFailsTheSave) {
  const UnwritableLogCase& c = GetParam();
  const Wall before = NumberedWall();
  WriteBoard(before);
  BoardFolder elsewhere;
  elsewhere.Write("target", "kept\n");
  const std::string log = board_.File(BoardFolder::kLog);
  // Opening a FIFO just for writing normally waits for a reader, and here there is none, so a door
  // that did so would hang until kRunTimeout.
  ASSERT_EQ(c.fifo ? mkfifo(log.c_str(), 0600)
                   : symlink(elsewhere.File("target").c_str(), log.c_str()),
            0);

  SessionOptions options;
  options.captureStderr = true;
  options.arguments = {DropFile()};
  auto session = StartAtQuestion(kPlainLocale, options);
  ASSERT_FALSE(HasFailure());
  const Entry line{"neo", "kept all the same"};
  AddALine(*session, line.name, line.text);
  ASSERT_FALSE(HasFailure());
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);

  EXPECT_NE(RowBeforeClosing(report, 1), kErrorText);
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(before, line), "x"));
  EXPECT_EQ(report.errors, std::string("quipwall: QUIPWALL.LOG: cannot add to it: ") +
                               c.error + "\n");
  // Had the door followed the link, its log line would stand in this file.
  EXPECT_EQ(elsewhere.Read("target"), "kept\n");
  if (!c.fifo) {
    // The link is still a link to the same place, not replaced by a new log.
    EXPECT_EQ(LinkText(log), elsewhere.File("target"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, UnwritableLog,
    ::testing::Values(
        UnwritableLogCase{"ALink", false,
                          "it is a symbolic link, which is never followed"},
        UnwritableLogCase{"AFifo", true, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- What a sysop's command says is wrong ----------------------------------

struct CommandFaultCase {
  const char* label;
  enum { kNoWall, kFifoWall, kFolderWall, kWall, kWallOpenAtTheTop } wall;
  std::vector<std::string> arguments;  // "WEB" stands for a folder of its own
  bool fullOutput;                     // stdout on /dev/full
  const char* errors;

  friend void PrintTo(const CommandFaultCase& c, std::ostream* os) { *os << c.label; }
};

class CommandFault : public Sysop,
                     public ::testing::WithParamInterface<CommandFaultCase> {};

TEST_P(CommandFault, NamesTheFileAndWhatIsWrongInOneLine) {
  const CommandFaultCase& c = GetParam();
  const std::string settings = board_.File(BoardFolder::kSettings);
  if (c.wall == CommandFaultCase::kWall) WriteBoard(NumberedWall());
  if (c.wall == CommandFaultCase::kWallOpenAtTheTop) {
    Wall wall = NumberedWall();
    wall[0] = {};
    WriteBoard(wall);
  }
  const std::string before = board_.ReadSettings();  // none yet but a wall
  if (c.wall == CommandFaultCase::kFifoWall) {
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  }
  if (c.wall == CommandFaultCase::kFolderWall) {
    ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
  }
  BoardFolder web;
  SessionOptions options;
  options.line = Line::kPipe;
  options.captureStderr = true;
  for (const std::string& argument : c.arguments) {
    options.arguments.push_back(argument == "WEB" ? web.path() : argument);
  }
  if (c.fullOutput) {
    options.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  }
  auto session = Start(kUtf8Locale, options);
  session->CloseInput();
  const ExitReport report = session->Wait(kRunTimeout);
  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.code, 1);
  EXPECT_EQ(report.errors, c.errors);
  EXPECT_EQ(web.Names(), std::vector<std::string>{});
  // A FIFO is never opened, nor a folder read, by the test either.
  if (c.wall != CommandFaultCase::kFifoWall && c.wall != CommandFaultCase::kFolderWall) {
    EXPECT_EQ(board_.ReadSettings(), before);
  }
  EXPECT_EQ(board_.Read(BoardFolder::kLog), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFault,
    ::testing::Values(
        CommandFaultCase{"ExportWithNoWall", CommandFaultCase::kNoWall,
                         {"--export", "WEB"}, false,
                         "quipwall: QUIPWALL.INI: no wall to export: No such file "
                         "or directory\n"},
        CommandFaultCase{"ListAFifo", CommandFaultCase::kFifoWall, {"--list"}, false,
                         "quipwall: QUIPWALL.INI: cannot read the wall: not a "
                         "regular file\n"},
        CommandFaultCase{"ExportAFolder", CommandFaultCase::kFolderWall,
                         {"--export", "WEB"}, false,
                         "quipwall: QUIPWALL.INI: no wall to export: not a "
                         "regular file\n"},
        CommandFaultCase{"ListOntoAFullDisk", CommandFaultCase::kWall, {"--list"},
                         true,
                         "quipwall: standard output: cannot print the wall: No "
                         "space left on device\n"},
        // A row or an id that names no line: the others named beside it
        // stay too.
        CommandFaultCase{"RemoveAnEmptyRow", CommandFaultCase::kWallOpenAtTheTop,
                         {"--remove", "3", "1", "--web", "WEB"}, false,
                         "quipwall: QUIPWALL.INI: row 1 is empty; nothing "
                         "removed\n"},
        CommandFaultCase{"RemoveAnIdNoLineHas", CommandFaultCase::kWall,
                         {"--remove", "3", "000000"}, false,
                         "quipwall: QUIPWALL.INI: no line of id 000000 is on the "
                         "wall now; nothing removed\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Walls a removal must leave alone --------------------------------------

struct UnchangedCase {
  const char* label;
  bool secondName;  // a hard link to the wall; else the wall read-only
  const char* error;

  friend void PrintTo(const UnchangedCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class Unchanged : public Sysop,
                  public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(Unchanged, ARemovalThatCannotReplaceTheWallLeavesItAsItWas) {
  const UnchangedCase& c = GetParam();
  WriteBoard(NumberedWall());
  const std::string settings = board_.File(BoardFolder::kSettings);
  // Root may write any file: the read-only wall is the user nobody's.
  const bool asNobody = !c.secondName && geteuid() == 0;
  if (c.secondName) {
    ASSERT_EQ(link(settings.c_str(), board_.File("copy.ini").c_str()), 0);
  } else {
    ASSERT_EQ(chmod(settings.c_str(), 0444), 0);
  }
  if (asNobody) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Nobody gets the folder as well, which leaves the wall's own mode as the one obstacle.
    // Renaming a new file over the wall needs only a writable folder, so the refusal shows that
    // the file's mode is respected too.
    for (const std::string& path : {board_.path(), settings}) {
      ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  }
  const std::string before = board_.ReadSettings();
  const ExitReport report = Command({"--remove", "3"}, asNobody);
  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.code, 1);
  // Nothing is announced as removed when nothing was.
  EXPECT_EQ(report.output, "");
  EXPECT_EQ(report.errors,
            std::string("quipwall: QUIPWALL.INI: left as it was, it cannot be "
                        "replaced: ") +
                c.error + "\n");
  EXPECT_EQ(board_.ReadSettings(), before);
  // "<missing>" is what Read gives for a file that is not there: a failed removal does not even
  // start a log.
  EXPECT_EQ(board_.Read(BoardFolder::kLog), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    Walls, Unchanged,
    ::testing::Values(UnchangedCase{"ASecondName", true,
                                    "it has a second name (a hard link), "
                                    "which a save would cut off"},
                      UnchangedCase{"ReadOnly", false, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
