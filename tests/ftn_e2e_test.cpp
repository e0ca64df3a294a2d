// Two boards of one FTN network on 127.0.0.1, each with Debian's binkd and
// crashmail set up as docs/network.md's recipe says, the wall a point of
// each: a line a caller adds on one board's wall goes through the boards'
// own tosser and mailer to the other's, started by the recipe's triggers
// alone or step by step by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/board_folder.h"
#include "tests/ftn_network.h"
#include "tests/pty_session.h"
#include "tests/settings_text.h"
#include "tests/vterm_screen.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

// Each step is a file one program leaves for the next; how long one may
// take on a loaded machine before the run counts as stuck.
constexpr auto kStep = std::chrono::seconds(60);

const Wall kEmptyWall{};

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// The boards, each step run by the test.
class TwoBoards : public ::testing::Test {
 protected:
  virtual Triggers HowMailMoves() const { return Triggers::kByHand; }

  void SetUp() override {
    if (!FtnToolsInstalled()) {
      GTEST_SKIP() << "binkd and crashmail are not installed (apt-get install binkd "
                      "crashmail): the two-board network is not tried";
    }
    a_.Link(b_, HowMailMoves());
    b_.Link(a_, HowMailMoves());
    ASSERT_FALSE(HasFailure());
    for (FtnBoard* board : {&a_, &b_}) {
      WriteDoor(*board);
      ASSERT_TRUE(board->StartMailer());
    }
  }

  // The door as installed; its QUIPWALL.FTN is the recipe's.
  static void WriteDoor(const FtnBoard& board) {
    Write(board.Door() + "/" + BoardFolder::kSettings, SettingsText(kEmptyWall, "x"));
    Write(board.Door() + "/" + BoardFolder::kScreen, ScreenArt() + kScreenTrailer);
  }

  // A caller on `board`'s door, on a CP437 terminal, adds `entry`; returns
  // once the run has ended.
  static void SaveALine(const FtnBoard& board, const Entry& entry) {
    SessionOptions options;
    options.folder = board.Door();
    options.environment = LocaleEnvironment(kPlainLocale);
    options.captureStderr = true;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForOutput(kQuestion, kShowTimeout)) << Escaped(session.output());
    // Keys sent with the answer are dropped: the name waits for its field.
    const std::size_t answered = session.output().size();
    ASSERT_TRUE(session.Type("y"));
    ASSERT_TRUE(session.WaitForOutput(
        "\x1b[" + std::to_string(kInputRow) + ";21H" + Sgr(kBrown), kShowTimeout, answered))
        << Escaped(session.output());
    ASSERT_TRUE(session.Type(entry.name + "\r" + entry.text + "\r"));
    const ExitReport report = session.Wait(kRunTimeout);
    ExpectCleanExit(report);
    EXPECT_EQ(report.errors, "");
  }

  // SaveALine, then the import the board's event runs: the wall's packet is
  // in the inbound (the door itself posts nothing).
  static void AddALine(const FtnBoard& board, const Entry& entry) {
    const std::size_t before = FilesEndingIn(board.Inbound(), ".pkt").size();
    SaveALine(board, entry);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FilesEndingIn(board.Inbound(), ".pkt").size(), before)
        << "the door posted a packet itself";
    EXPECT_EQ(Import(board), "quipwall: import: 1 lines posted, 0 packets read, 0 lines "
                             "added, 0 seen before, 0 refused, 0 bad\n");
    EXPECT_EQ(FilesEndingIn(board.Inbound(), ".pkt").size(), before + 1)
        << "the import posted no packet into " << board.Inbound();
  }

  // What `from`'s tosser exports for `to`, carried by the mailers into
  // `to`'s inbound and tossed there: `to`'s wall then has mail waiting.
  static void Carry(const FtnBoard& from, const FtnBoard& to, int toNode) {
    from.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(from.FloFor(toNode)); }, kStep))
        << "the tosser exported nothing for " << to.Address();
    from.Poll();
    ASSERT_TRUE(WaitUntil([&] { return !FilesEndingIn(to.Inbound(), ".pkt").empty(); }, kStep))
        << "the mailer carried nothing to " << to.Address();
    to.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(to.WallFlo()); }, kStep))
        << "the tosser left nothing for the wall " << to.WallAddress();
  }

  // `quipwall --import` in `board`'s door folder, as the board's event runs
  // it after the tosser; its summary line.
  static std::string Import(const FtnBoard& board) {
    const ToolReport report =
        RunTool({QUIPWALL_BINARY, "--import"}, board.Door(), kStep,
                LocaleEnvironment(kPlainLocale));
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.code, 0) << report.output;
    return report.output;
  }

  static Wall WallOf(const FtnBoard& board) {
    return ParseWall(ReadWholeFile(board.Door() + "/" + BoardFolder::kSettings));
  }

  static std::string LogOf(const FtnBoard& board) {
    return ReadWholeFile(board.Door() + "/" + BoardFolder::kLog);
  }

  // The wall's twelve rows as a caller on a UTF-8 terminal sees them.
  static std::vector<std::string> ShownRows(const FtnBoard& board) {
    SessionOptions options;
    options.folder = board.Door();
    options.environment = LocaleEnvironment(kUtf8Locale);
    PtySession session(options);
    EXPECT_TRUE(session.WaitForOutput(kQuestion, kShowTimeout)) << Escaped(session.output());
    VtermScreen screen(true);
    screen.Feed(session.output());
    std::vector<std::string> rows;
    for (int row = kFirstWallRow; row < kFirstWallRow + 12; ++row) {
      rows.push_back(screen.RowText(row));
    }
    session.Type("n");
    ExpectCleanExit(session.Wait(kRunTimeout));
    return rows;
  }

  static bool Exists(const std::string& path) { return ReadWholeFile(path) != "<missing>"; }

  // The packets `board`'s tosser left for its wall, by path, as its list
  // names them.
  static std::vector<std::string> ListedPackets(const FtnBoard& board) {
    std::vector<std::string> packets;
    const std::string list = ReadWholeFile(board.WallFlo());
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      std::string line = list.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '^') packets.push_back(line.substr(1));
      start = end + 1;
    }
    return packets;
  }

  FtnBoard a_{"A", 100};
  FtnBoard b_{"B", 101};
};

// The boards as the guide's recipe has them: each step starts the next.
class TheRecipe : public TwoBoards {
 protected:
  Triggers HowMailMoves() const override { return Triggers::kRecipe; }

  void SetUp() override {
    TwoBoards::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (FtnBoard* board : {&a_, &b_}) ASSERT_TRUE(board->StartImportPath());
  }

  // What the triggers ran went well: every run of the import's service,
  // the path unit never stopped, no fault from the commands the service
  // and binkd ran (crashmail names its faults and ends with status 0).
  void TearDown() override {
    for (FtnBoard* board : {&a_, &b_}) {
      SCOPED_TRACE("board " + board->Address());
      EXPECT_EQ(board->ImportPathStopped(), "");
      std::string outputs = board->MailerOutput();
      for (const ServiceRun& run : board->ImportRuns()) {
        std::string output;
        for (const ToolReport& command : run.commands) output += command.output;
        EXPECT_TRUE(run.ok) << output;
        outputs += output;
      }
      for (const std::string& line : LinesOf(outputs)) {
        const bool ours = line.rfind("quipwall: ", 0) == 0;
        EXPECT_FALSE(ours && line.rfind("quipwall: import: ", 0) != 0) << line;
        EXPECT_FALSE(!ours && (line.find("Failed to ") != std::string::npos ||
                               line.find("Unable to ") != std::string::npos ||
                               line.find("Error: ") != std::string::npos))
            << line;
      }
    }
  }

  // The wall's mail `board`'s tosser left and its import has not taken:
  // the wall's list, and packets loose in the outbound.
  static std::string MailLeftFor(const FtnBoard& board) {
    std::string left = Exists(board.WallFlo()) ? board.WallFlo() : "";
    for (const std::string& packet : FilesEndingIn(board.Outbound(), ".pkt")) {
      left += " " + packet;
    }
    return left;
  }

  // What `board`'s programs say, for a line that did not arrive.
  static std::string Trail(const FtnBoard& board) {
    std::string trail = "== board " + board.Address() + "\n" +
                        ReadWholeFile(board.Root() + "/binkd.log") +
                        ReadWholeFile(board.Root() + "/crashmail.log") + board.MailerOutput();
    for (const ServiceRun& run : board.ImportRuns()) {
      for (const ToolReport& command : run.commands) trail += command.output;
    }
    return trail;
  }
};

// The import's summary line when nothing was posted, refused or bad.
std::string Summary(int packets, int added, int seen) {
  return "quipwall: import: 0 lines posted, " + std::to_string(packets) + " packets read, " +
         std::to_string(added) + " lines added, " + std::to_string(seen) +
         " seen before, 0 refused, 0 bad\n";
}

// Where the log says `entry` came from: the node field of its line of the
// network's kind; "<none>" without such a line.
std::string NetLogOrigin(const std::string& log, const Entry& entry) {
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::vector<std::string> fields;
    for (std::size_t at = start; at <= end;) {
      std::size_t tab = log.find('\t', at);
      if (tab == std::string::npos || tab > end) tab = end;
      fields.push_back(log.substr(at, tab - at));
      at = tab + 1;
    }
    start = end + 1;
    if (fields.size() == 6 && fields[1] == "net" && fields[4] == entry.name &&
        fields[5] == entry.text) {
      return fields[2];
    }
  }
  return "<none>";
}

// `packet` (Type 2+, to a point of net 1) as board `node` of net 1 sends
// it to its own point: the header's two node numbers changed.
std::string Readdressed(std::string packet, int node) {
  for (const std::size_t at : {0u, 2u}) {  // the origin's and destination's node
    packet[at] = static_cast<char>(node & 0xFF);
    packet[at + 1] = static_cast<char>(node >> 8);
  }
  return packet;
}

// Bottom row first: the wall's newest lines, oldest of them first.
Wall WallEndingIn(std::vector<Entry> newest) {
  Wall wall{};
  std::size_t row = 12 - newest.size();
  for (const Entry& entry : newest) wall[row++] = entry;
  return wall;
}

// The harness itself: a message another program writes as the wall's
// point, with none of the wall's own control lines, reaches the other
// board's wall.
TEST_F(TwoBoards, TakesAMessageAnotherProgramWroteAsTheOtherBoardsPoint) {
  BoardFolder scratch;
  scratch.Write("text", "hello from A\n");
  const ToolReport wrote =
      RunTool({"crashwrite", "DIR", a_.Inbound(), "FROMNAME", "ann", "FROMADDR",
               a_.WallAddress(), "TONAME", "All", "TOADDR", a_.Address(), "SUBJECT", "wall",
               "AREA", FtnBoard::kArea, "ORIGIN", a_.Origin(), "TEXT", scratch.File("text"),
               "PKTFROMADDR", a_.WallAddress(), "PKTTOADDR", a_.Address(), "PASSWORD",
               FtnBoard::kWallPassword},
              a_.Root(), kStep);
  ASSERT_TRUE(wrote.finished && wrote.code == 0) << wrote.output;
  Carry(a_, b_, 101);
  ASSERT_FALSE(HasFailure());
  Import(b_);
  EXPECT_EQ(WallOf(b_), WallEndingIn({{"ann", "hello from A"}}));
  EXPECT_EQ(ListedPackets(b_), std::vector<std::string>{}) << "the packet was left behind";
}

// Each way, through the recipe's triggers alone (its path unit, binkd's
// calls and exec): the caller's line, a CP437 byte in its handle, is on
// the other wall byte for byte, shown there, the log says where it came
// from, and no list or packet is left behind.
TEST_F(TheRecipe, ALineSavedOnOneBoardIsOnTheOthersWallThroughTheTriggersAlone) {
  const struct {
    const char* label;
    FtnBoard& from;
    FtnBoard& to;
    Entry entry;
    const char* shownName;  // the handle on a UTF-8 terminal
  } cases[] = {
      {"A to B", a_, b_, {"caf\x82", "hello from board A"}, "caf\xC3\xA9"},
      {"B to A", b_, a_, {"n\x94rd", "and back from board B"}, "n\xC3\xB6rd"},
  };
  std::vector<Entry> posted;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SaveALine(c.from, c.entry);
    ASSERT_FALSE(HasFatalFailure());
    posted.push_back(c.entry);
    EXPECT_EQ(WallOf(c.from), WallEndingIn(posted));
    // The log is written once the wall is.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return WallOf(c.to) == WallEndingIn(posted) &&
                 NetLogOrigin(LogOf(c.to), c.entry) != "<none>";
        },
        kStep))
        << "the line never reached board " << c.to.Address() << "'s wall\n"
        << Trail(c.from) << Trail(c.to);
    EXPECT_TRUE(WaitUntil([&] { return MailLeftFor(c.to).empty(); }, kStep))
        << "read and left: " << MailLeftFor(c.to);
    const std::vector<ServiceRun> runs = c.from.ImportRuns();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().commands.front().output.rfind("quipwall: import: 1 lines posted", 0), 0u)
        << runs.front().commands.front().output;
    const std::vector<std::string> rows = ShownRows(c.to);
    EXPECT_EQ(rows[11], RowImage()
                            .Fill(1, kFillWidth, kFill)
                            .Put(NameColumn(c.entry.name), c.shownName)
                            .Put(kTextColumn, c.entry.text)
                            .Text());
    const ToolReport listed = RunTool({QUIPWALL_BINARY, "--list"}, c.to.Door(), kStep);
    EXPECT_NE(listed.output.find(" from " + c.from.WallAddress() + "\n"), std::string::npos)
        << listed.output;
    const std::string origin = NetLogOrigin(LogOf(c.to), c.entry);
    EXPECT_TRUE(origin == c.from.WallAddress() || origin == c.from.Address())
        << "logged as from '" << origin << "': " << LogOf(c.to);
  }
  // Both boards hold one wall.
  EXPECT_EQ(WallOf(a_), WallOf(b_));
}

// Callers saving at once, their lines recorded while the import runs: each
// goes once, and the other wall shows them as this one does.
TEST_F(TheRecipe, LinesSavedAtOnceAreOnTheOtherWallEachOnceInTheirOrder) {
  constexpr int kCallers = 3;
  std::vector<std::unique_ptr<PtySession>> callers;
  for (int k = 0; k < kCallers; ++k) {
    SessionOptions options;
    options.folder = a_.Door();
    options.environment = LocaleEnvironment(kPlainLocale);
    callers.push_back(std::make_unique<PtySession>(options));
  }
  for (int k = 0; k < kCallers; ++k) {
    PtySession& caller = *callers[k];
    ASSERT_TRUE(caller.WaitForOutput(kQuestion, kShowTimeout)) << Escaped(caller.output());
    const std::size_t answered = caller.output().size();
    ASSERT_TRUE(caller.Type("y"));
    ASSERT_TRUE(caller.WaitForOutput(
        "\x1b[" + std::to_string(kInputRow) + ";21H" + Sgr(kBrown), kShowTimeout, answered));
    ASSERT_TRUE(caller.Type("caller" + std::to_string(k) + "\r"));
  }
  // The Enters last, in a burst.
  for (int k = 0; k < kCallers; ++k) {
    ASSERT_TRUE(callers[k]->Type("at once, line " + std::to_string(k) + "\r"));
  }
  for (auto& caller : callers) ExpectCleanExit(caller->Wait(kRunTimeout));
  const Wall saved = WallOf(a_);
  ASSERT_EQ(saved[12 - kCallers].name.rfind("caller", 0), 0u) << "the callers saved nothing";
  // The texts of the network's lines in B's log, each with how often.
  auto logged = [&] {
    std::map<std::string, int> texts;
    for (const std::string& line : LinesOf(LogOf(b_))) {
      if (line.find("\tnet\t") != std::string::npos) ++texts[line.substr(line.rfind('\t') + 1)];
    }
    return texts;
  };
  // The log is written once the wall is.
  ASSERT_TRUE(WaitUntil([&] { return WallOf(b_) == saved && logged().size() == kCallers; }, kStep))
      << "board B's wall is not board A's\n" << Trail(a_) << Trail(b_);
  for (int k = 0; k < kCallers; ++k) {
    EXPECT_EQ(logged()["at once, line " + std::to_string(k)], 1) << LogOf(b_);
  }
}

// A packet delivered twice, and a board's own line coming back through
// another link: the line once; a line a sysop removed stays removed.
TEST_F(TwoBoards, AMessageThatComesAgainEntersOnce) {
  const Entry entry{"echo", "said once, heard once"};
  AddALine(a_, entry);
  ASSERT_FALSE(HasFailure());
  Carry(a_, b_, 101);
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> packets = ListedPackets(b_);
  ASSERT_EQ(packets.size(), 1u);
  const std::string packet = ReadWholeFile(packets[0]);
  const std::string list = ReadWholeFile(b_.WallFlo());
  EXPECT_EQ(Import(b_), Summary(1, 1, 0));
  ASSERT_EQ(WallOf(b_), WallEndingIn({entry}));

  // The same packet again, as a mailer that lost its confirmation resends.
  Write(packets[0], packet);
  Write(b_.WallFlo(), list);
  EXPECT_EQ(Import(b_), Summary(1, 0, 1));
  EXPECT_EQ(WallOf(b_), WallEndingIn({entry}));

  // B's sysop takes the line off B's wall; the packet once more: it stays
  // off, on B alone.
  const ToolReport removed =
      RunTool({QUIPWALL_BINARY, "--remove", "12"}, b_.Door(), kStep);
  ASSERT_TRUE(removed.finished && removed.code == 0) << removed.output;
  Write(packets[0], packet);
  Write(b_.WallFlo(), list);
  EXPECT_EQ(Import(b_), Summary(1, 0, 1));
  EXPECT_EQ(WallOf(b_), kEmptyWall);

  // The same message reaching A's own wall, through a second link that
  // sends it back: the packet as A's tosser would then write it for A's
  // wall, from A to its point.
  const std::string back = a_.Outbound() + "/" + BaseName(packets[0]);
  Write(back, Readdressed(packet, 100));
  const std::string backList = a_.WallFlo();
  std::filesystem::create_directory(backList.substr(0, backList.rfind('/')));
  Write(backList, "^" + back + "\n");
  EXPECT_EQ(Import(a_), Summary(1, 0, 1));
  EXPECT_EQ(WallOf(a_), WallEndingIn({entry}));
  EXPECT_FALSE(Exists(back));
}

// A's line is posted before B's, but reaches B after B's own: both walls
// show them in the order they were posted.
TEST_F(TwoBoards, LinesStandInTheOrderTheyWerePostedWhateverTheOrderTheyArrived) {
  const Entry first{"early", "posted first on board A"};
  const Entry second{"late", "posted next on board B"};
  AddALine(a_, first);
  ASSERT_FALSE(HasFailure());
  // Posted times are whole seconds: B's line goes in the next one.
  const std::time_t posted = std::time(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) > posted; }, 10s));
  AddALine(b_, second);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(WallOf(b_), WallEndingIn({second}));

  Carry(a_, b_, 101);
  ASSERT_FALSE(HasFailure());
  Import(b_);
  Carry(b_, a_, 100);
  ASSERT_FALSE(HasFailure());
  Import(a_);
  EXPECT_EQ(WallOf(b_), WallEndingIn({first, second}));
  EXPECT_EQ(WallOf(a_), WallEndingIn({first, second}));
}

}  // namespace
