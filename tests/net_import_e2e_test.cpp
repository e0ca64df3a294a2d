// The network's import run as a sysop's event runs it: beside twelve nodes
// saving at once, beside another import, and killed or out of disk at each
// step and run again; and the door's save, which only records its post.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/log_line.h"
#include "net/echo_message.h"
#include "net/net_test_support.h"
#include "net/post_record.h"
#include "net/post_recording_store.h"
#include "net/state_file.h"
#include "net/wall_order.h"
#include "sysop/flood_limit.h"
#include "tests/wall_fixture.h"
#include "wall/closing_screen.h"

namespace {

const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

struct Ended {
  bool exited = false;
  int status = -1;
  int signal = 0;
};

// Runs `quipwall --import` in `folder`, under `wrapper` when given, its
// output kept in `folder`/`out`; waits for it at most a minute.
Ended RunImport(const std::string& folder,
                const std::vector<std::string>& wrapper = {},
                const std::string& out = "import.out") {
  std::vector<std::string> args = wrapper;
  args.push_back(QUIPWALL_BINARY);
  args.push_back("--import");
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    if (!wrapper.empty()) {
      // A leak check cannot run under a tracer (and is on by default in a
      // sanitized build): it would end the traced import by a signal of its
      // own, taken for the one injected.
      const char* asan = getenv("ASAN_OPTIONS");
      const std::string options =
          std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Ended ended;
  int status = 0;
  for (int tries = 0; tries < 600; ++tries) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended.exited = WIFEXITED(status);
      ended.status = ended.exited ? WEXITSTATUS(status) : -1;
      ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return ended;
    }
    usleep(100000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  ADD_FAILURE() << "the import did not end within a minute";
  return ended;
}

// The UTC time `seconds` as a packed message's date.
std::string DateOf(long long seconds) {
  char date[20];
  FormatPackedDate(seconds, date);
  return date;
}

// The lines the log names, by kind.
std::vector<LogLine> LogLines(const BoardFolder& board) {
  std::vector<LogLine> lines;
  const std::string log = board.Read("QUIPWALL.LOG");
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    LogLine line;
    if (ParseLogLine(log.data() + at, end - at, line)) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The files in `folder` of `board`, hidden ones but records left out.
std::vector<std::string> FilesIn(const BoardFolder& board,
                                 const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board.File(folder).c_str()),
                                          closedir);
  if (!dir) return names;
  while (const dirent* e = readdir(dir.get())) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The packets in the board's Send folder.
std::vector<std::string> PacketsIn(const BoardFolder& board) {
  return FilesIn(board, "in");
}

// The wall's rows as the network ranks them by the board's state.
void RankedWall(const BoardFolder& board, RankedLine (&rows)[kWallSize]) {
  const Wall wall = ParseWall(board.ReadSettings());
  WallList list{};
  for (int n = 0; n < kWallSize; ++n) {
    std::snprintf(list.entries[n].name, sizeof list.entries[n].name, "%s",
                  wall[n].name.c_str());
    std::snprintf(list.entries[n].text, sizeof list.entries[n].text, "%s",
                  wall[n].text.c_str());
  }
  const NetState& state = StateIn(board.path());
  RankRows(list, state.rows, state.rowCount, rows);
}

// A caller's line saved as the door saves it: recorded, not yet posted.
void SaveThroughTheDoor(const BoardFolder& board, const char* name,
                        const char* text) {
  FolderWallStore files(board.path().c_str());
  PostRecordingStore store(files);
  WallEntry entry{};
  std::strcpy(entry.name, name);
  std::strcpy(entry.text, text);
  ASSERT_EQ(store.Add(entry, {}).error, 0);
}

// QUIPWALL.FTN with "outb" a plain folder of packets (or of `kind`).
void WriteNetSettings(const BoardFolder& board,
                      const char* kind = "folder") {
  mkdir(board.File("in").c_str(), 0755);
  mkdir(board.File("outb").c_str(), 0755);
  board.Write("QUIPWALL.FTN",
              std::string("Address = 21:1/100.1\nUplink = 21:1/100\n"
                          "Area = QUIPWALL\nPassword = WALLPW\nSend = in\n"
                          "Receive = outb\nReceiveKind = ") +
                  kind + "\nOrigin = Test\n");
}

class NetImport : public WallRun {};

TEST_F(NetImport, TwelveNodesSaveWhileAnImportRuns) {
  WriteBoard(NumberedWall());
  WriteNetSettings(board_);
  // Six lines from other boards: three posted an hour ago, three (by a
  // clock ahead) an hour from now.
  const long long now = static_cast<long long>(std::time(nullptr));
  std::vector<TestMessage> messages;
  std::vector<Entry> network;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "net" + std::to_string(i);
    messages.push_back(
        EchoFrom("21:1/101", i + 1, name, "from afar",
                 DateOf(i < 3 ? now - 3600 + i : now + 3600 + i)));
    network.push_back({name, "from afar"});
  }
  board_.Write("outb/00000001.pkt",
               PacketBytes(kUplink, kWall, "WALLPW", messages));

  std::vector<Entry> lines;
  std::vector<std::unique_ptr<PtySession>> nodes =
      NodesBeforeTheLastEnter(12, lines);
  ASSERT_FALSE(HasFailure());
  const pid_t import = fork();
  if (import == 0) {
    const Ended ended = RunImport(board_.path());
    _exit(ended.exited ? ended.status : 99);
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Type("\r"));
  for (auto& node : nodes) ExpectCleanExit(node->Wait(kRunTimeout));
  int status = 0;
  ASSERT_EQ(waitpid(import, &status, 0), import);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << board_.Read("import.out");
  // The next import posts what the nodes saved after the first took its
  // records in.
  const Ended next = RunImport(board_.path());
  EXPECT_TRUE(next.exited && next.status == 0) << board_.Read("import.out");
  const long long end = static_cast<long long>(std::time(nullptr));

  // Every line in the log once, each of its kind.
  std::map<std::string, int> added, imported;
  for (const LogLine& line : LogLines(board_)) {
    if (line.kind == LogLine::kAdd) ++added[line.handle];
    if (line.kind == LogLine::kNet) ++imported[line.handle];
  }
  for (const Entry& line : lines) EXPECT_EQ(added[line.name], 1) << line.name;
  for (const Entry& line : network) {
    EXPECT_LE(imported[line.name], 1) << line.name;
  }

  // The wall is the newest twelve of all, in the network's order, none
  // dated past the import's clock by more than a line may be: the lines an
  // hour ago are older than every caller's, and gone.
  RankedLine rows[kWallSize];
  RankedWall(board_, rows);
  for (int n = 0; n < kWallSize; ++n) {
    SCOPED_TRACE(rows[n].entry.name);
    EXPECT_GE(rows[n].time, now - 3600);
    EXPECT_LE(rows[n].time, end + kAheadSeconds);
    if (n > 0) {
      EXPECT_TRUE(IsNewer(rows[n], rows[n - 1]));
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(std::string(rows[n].entry.name), network[i].name);
    }
  }

  // Every caller's line posted once, each with its own serial.
  EXPECT_EQ(WaitingPosts(board_.path()), 0);
  EXPECT_EQ(PacketsIn(board_).size(), 12u);
}

TEST_F(NetImport, TheDoorRecordsACallersLineAndOnlyTheImportPostsIt) {
  struct Case {
    const char* why;
    std::string settings;
    int status;          // the import's
    std::size_t posted;  // by the import
  } cases[] = {
      {"right",
       "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
       "Send = in\nReceive = outb\nOrigin = Test\n",
       0, 1},
      // The door never reads the file: the line waits until it is right.
      {"wrong",
       "Address = 21:1\nUplink = 21:1/100\nArea = QUIPWALL\n"
       "Send = in\nReceive = outb\nOrigin = Test\n",
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBoard(NumberedWall());
    WriteNetSettings(board_);
    board_.Write("QUIPWALL.FTN", c.settings);
    board_.Write("QUIPWALL.NET", "serial\t0000000a\n");
    const std::string state = board_.Read("QUIPWALL.NET");
    // Any look at the Send folder or the network's files ends the run.
    SessionOptions options = UnderStrace(
        {"-o", "/dev/null", "-P", board_.File("in"), "-P",
         board_.File("QUIPWALL.NET"), "-P", board_.File("QUIPWALL.SEEN"), "-e",
         "inject=all:signal=SIGKILL"});
    options.captureStderr = true;
    auto session = StartAtQuestion(kPlainLocale, options);
    ASSERT_FALSE(HasFailure());
    const Entry line{"caller", "through the door"};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    const ExitReport report = session->Wait(kRunTimeout);
    ExpectCleanExit(report);
    EXPECT_EQ(report.errors, "");
    EXPECT_EQ(ParseWall(board_.ReadSettings()), Rolled(NumberedWall(), line));
    EXPECT_EQ(PacketsIn(board_), std::vector<std::string>{});
    EXPECT_EQ(board_.Read("QUIPWALL.NET"), state);
    EXPECT_EQ(WaitingPosts(board_.path()), 1);
    const Ended ended = RunImport(board_.path());
    EXPECT_TRUE(ended.exited && ended.status == c.status)
        << board_.Read("import.out");
    EXPECT_EQ(PacketsIn(board_).size(), c.posted);
    for (const std::string& name : PacketsIn(board_)) {
      unlink(board_.File("in/" + name).c_str());
    }
    unlink(board_.File("QUIPWALL.NET").c_str());
  }
}

TEST_F(NetImport, ALineIsPostedOnceWhenItReachedTheWallAndNeverWhenItDidNot) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  struct Case {
    const char* why;
    std::vector<std::string> strace;  // flags; none: not under strace
    Line line;
    bool hangUp;  // the caller drops the line right after the Enter
    bool onTheWall;
  } cases[] = {
      // The caller gone after the Enter: the line is posted all the same.
      {"hung up after the Enter", {}, Line::kPipe, true, true},
      // Killed before the wall took the line: never posted. The save's one
      // rename is the wall's.
      {"killed at the wall's rename",
       {"-e", "trace=rename,renameat,renameat2", "-e",
        "inject=rename,renameat,renameat2:signal=SIGKILL"},
       Line::kTerminal, false, false},
      // Killed at the folder's sync, once the wall and the record are both
      // there: posted once.
      {"killed at the folder's sync",
       {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGKILL:when=2"},
       Line::kTerminal, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBoard(NumberedWall());
    WriteNetSettings(board_);
    SessionOptions options;
    if (!c.strace.empty()) {
      std::vector<std::string> flags = {"-o", "/dev/null"};
      flags.insert(flags.end(), c.strace.begin(), c.strace.end());
      options = UnderStrace(flags);
    }
    options.line = c.line;
    auto session = StartAtQuestion(kPlainLocale, options);
    ASSERT_FALSE(HasFailure());
    const Entry line{"caller", "posted once"};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    if (c.hangUp) session->HangUp();
    const ExitReport report = session->Wait(kRunTimeout);
    ASSERT_TRUE(report.finished);
    if (!c.strace.empty()) {
      EXPECT_EQ(report.signal, SIGKILL);
    }
    EXPECT_EQ(ParseWall(board_.ReadSettings()),
              c.onTheWall ? Rolled(NumberedWall(), line) : NumberedWall());
    EXPECT_EQ(WaitingPosts(board_.path()), c.onTheWall ? 1 : 0);
    // The import posts it once, and the next caller's line alone after it.
    for (const char* next : {"", "next"}) {
      if (next[0] != '\0') SaveThroughTheDoor(board_, next, "after it");
      const Ended ended = RunImport(board_.path());
      EXPECT_TRUE(ended.exited && ended.status == 0)
          << board_.Read("import.out");
    }
    const std::vector<std::string> packets = PacketsIn(board_);
    std::string posted;
    for (const std::string& name : packets) posted += board_.Read("in/" + name);
    EXPECT_EQ(packets.size(), c.onTheWall ? 2u : 1u);
    EXPECT_EQ(posted.find("posted once") != std::string::npos, c.onTheWall);
    EXPECT_EQ(WaitingPosts(board_.path()), 0);
    for (const std::string& name : packets) {
      unlink(board_.File("in/" + name).c_str());
    }
  }
}

// Each of the import's steps on the disk, the call that makes it, and what
// is injected there.
struct CrashCase {
  const char* label;
  const char* call;
  const char* fault;  // strace's inject action

  friend void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }
};

class NetImportCrash : public NetImport,
                       public ::testing::WithParamInterface<CrashCase> {};

// Known by what it says: the same message through two links, each link's
// lines its own.
TestMessage WithoutMsgId(const std::string& from, const std::string& line,
                         const std::string& routing) {
  TestMessage m;
  m.from = from;
  m.text = "AREA:QUIPWALL\r\001TZUTC: 0000\r" + line +
           "\r--- x\r * Origin: B (21:1/105)\r" + routing;
  return m;
}

TEST_P(NetImportCrash, AtEachStepAndRunAgainEveryLineOnceEveryPostOnce) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  // Through the BSO outbound: a packet of its own, one its list names (and a
  // message in both, one without a MSGID by two links), a damaged one to
  // move aside, and the busy flag the import makes; a line the caller saved
  // is recorded to post.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("at call " + std::to_string(n) + " of " + GetParam().call);
    BoardFolder board;
    board.WriteSettings(SettingsText(NumberedWall(), "0"));
    WriteNetSettings(board, "outbound");
    mkdir(board.File("outb/00010064.pnt").c_str(), 0755);
    board.Write("outb/00010064.pnt/00000001.hut",
                PacketBytes(kUplink, kWall, "WALLPW",
                            {EchoFrom("21:1/101", 1, "hut", "one"),
                             EchoFrom("21:1/102", 1, "hut2", "two"),
                             WithoutMsgId("bare", "no id", "SEEN-BY: 1/100\r"
                                                           "\001PATH: 1/105\r")}));
    board.Write("outb/loose.pkt",
                PacketBytes(kUplink, kWall, "WALLPW",
                            {EchoFrom("21:1/101", 1, "hut", "one"),
                             EchoFrom("21:1/103", 1, "flo", "three"),
                             WithoutMsgId("bare", "no id",
                                          "SEEN-BY: 1/100 104\r\001PATH: 1/105 "
                                          "1/104\r"),
                             WithoutMsgId("bare2", "no id either", "")}));
    const std::string cut = PacketBytes(
        kUplink, kWall, "WALLPW", {EchoFrom("21:1/104", 1, "cut", "four")});
    board.Write("outb/cut.pkt", cut.substr(0, cut.size() - 2) + "\2");
    // Written an hour ago: no mailer writes it still.
    ASSERT_TRUE(SetChanged(board.File("outb/cut.pkt"), std::time(nullptr) - 3600));
    board.Write("outb/00010064.pnt/00000001.flo",
                std::string("^")
                    .append(board.File("outb/loose.pkt"))
                    .append("\n^")
                    .append(board.File("outb/cut.pkt"))
                    .append("\n"));
    SaveThroughTheDoor(board, "caller", "waits to be posted");
    ASSERT_FALSE(HasFailure());

    const std::string trace = board.File("trace");
    const Ended faulted = RunImport(
        board.path(), {strace, "-f", "-o", trace, "-e",
                       std::string("trace=") + GetParam().call, "-e",
                       std::string("inject=") + GetParam().call + ":" +
                           GetParam().fault + ":when=" + std::to_string(n)});
    const bool injected =
        board.Read("trace").find("INJECTED") != std::string::npos ||
        faulted.signal == SIGKILL;
    unlink(trace.c_str());
    const Ended again = RunImport(board.path());
    EXPECT_TRUE(again.exited && again.status == 0) << board.Read("import.out");

    // Each line once on the wall, every packet and list gone, no flag or
    // record left, the caller's line posted once.
    std::map<std::string, int> count;
    for (const Entry& entry : ParseWall(board.ReadSettings())) {
      ++count[entry.name];
    }
    for (const char* name :
         {"hut", "hut2", "bare", "flo", "bare2", "cut", "caller"}) {
      EXPECT_EQ(count[name], 1) << name << "\n" << board.ReadSettings();
    }
    for (const char* gone :
         {"outb/00010064.pnt/00000001.hut", "outb/00010064.pnt/00000001.flo",
          "outb/00010064.pnt/00000001.bsy", "outb/loose.pkt", "outb/cut.pkt"}) {
      EXPECT_EQ(board.Read(gone), "<missing>") << gone;
    }
    // The damaged packet kept whole, once, where bad packets go.
    EXPECT_EQ(board.Read("QUIPWALL.BAD/cut.pkt"),
              cut.substr(0, cut.size() - 2) + "\2");
    EXPECT_EQ(board.Read("QUIPWALL.BAD/cut.pkt.1"), "<missing>");
    EXPECT_EQ(PacketsIn(board).size(), 1u);
    EXPECT_EQ(WaitingPosts(board.path()), 0);
    if (HasFailure() || !injected) break;  // past the last such call
    ASSERT_LT(n, 60) << "more calls than an import makes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NetImportCrash,
    ::testing::Values(
        // Killed at each replace, name given, removal and sync.
        CrashCase{"KilledAtRenameAt", "renameat", "signal=SIGKILL"},
        CrashCase{"KilledAtRename", "rename", "signal=SIGKILL"},
        CrashCase{"KilledAtTheNamingOfAPost", "renameat2", "signal=SIGKILL"},
        CrashCase{"KilledAtUnlink", "unlink", "signal=SIGKILL"},
        CrashCase{"KilledAtUnlinkAt", "unlinkat", "signal=SIGKILL"},
        CrashCase{"KilledAtSync", "fsync", "signal=SIGKILL"},
        // A full disk at each write: the state, what was seen, a post, the
        // wall, the log.
        CrashCase{"DiskFullAtWrite", "write", "error=ENOSPC"},
        CrashCase{"DiskFullAtSync", "fsync", "error=ENOSPC"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(NetImport, TwoImportsAtOnceOverAThousandPacketsTakeTurns) {
  WriteBoard(NumberedWall());
  WriteNetSettings(board_);
  const long long now = static_cast<long long>(std::time(nullptr));
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "outb/%08x.pkt", i);
    board_.Write(name, PacketBytes(kUplink, kWall, "WALLPW",
                                   {EchoFrom("21:1/101", i + 1,
                                             "n" + std::to_string(i), "x",
                                             DateOf(now - 2000 + i))}));
  }
  pid_t imports[2];
  for (int k = 0; k < 2; ++k) {
    imports[k] = fork();
    if (imports[k] == 0) {
      const Ended ended = RunImport(board_.path(), {},
                                    "import" + std::to_string(k) + ".out");
      _exit(ended.exited ? ended.status : 99);
    }
  }
  int read = 0;
  for (int k = 0; k < 2; ++k) {
    int status = 0;
    ASSERT_EQ(waitpid(imports[k], &status, 0), imports[k]);
    const std::string out = board_.Read("import" + std::to_string(k) + ".out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // One summary line each, and nothing else.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    int packets = 0;
    EXPECT_EQ(std::sscanf(out.c_str(),
                          "quipwall: import: 0 lines posted, %d packets read",
                          &packets),
              1)
        << out;
    read += packets;
  }
  EXPECT_EQ(read, 1000);
  EXPECT_EQ(FilesIn(board_, "outb"), std::vector<std::string>{});
  // The newest twelve, each once, each logged once.
  const Wall wall = ParseWall(board_.ReadSettings());
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(wall[n], (Entry{"n" + std::to_string(988 + n), "x"}));
  }
  std::map<std::string, int> imported;
  for (const LogLine& line : LogLines(board_)) {
    if (line.kind == LogLine::kNet) ++imported[line.handle];
  }
  for (const auto& [name, times] : imported) EXPECT_EQ(times, 1) << name;
}

// A line the network would post is held to the flood limit under the save's
// lock as a plain one is: another node of the same user saved a minute ago.
TEST(NetStore, AnAuthorTheFloodLimitHoldsBackAddsNoLineAndRecordsNothing) {
  BoardFolder board;
  board.WriteSettings(SettingsText(NumberedWall(), "0"));
  WriteNetSettings(board);
  LogLine earlier;
  earlier.time = static_cast<long long>(std::time(nullptr)) - 60;
  std::snprintf(earlier.user, sizeof earlier.user, "jq");
  std::snprintf(earlier.handle, sizeof earlier.handle, "old12");
  std::snprintf(earlier.text, sizeof earlier.text, "old line 12");
  char line[kLogLineCapacity];
  board.Write(BoardFolder::kLog, std::string(line, FormatLogLine(earlier, line)));
  const std::string before = board.ReadSettings();

  FolderWallStore files(board.path().c_str());
  PostRecordingStore store(files);
  const FloodLimit limit(15);
  const LineAuthor author{3, "jq", &limit};
  WallEntry entry{};
  std::strcpy(entry.name, "again");
  std::strcpy(entry.text, "too soon");
  EXPECT_EQ(store.Add(entry, author).error, kChangeDeclined);
  EXPECT_EQ(board.ReadSettings(), before);
  EXPECT_EQ(WaitingPosts(board.path()), 0);
}

}  // namespace
