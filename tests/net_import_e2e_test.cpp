// The network's import run as a sysop's event runs it: beside twelve nodes
// saving at once, and killed at each step on the disk and run again.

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
#include "net/net_state.h"
#include "net/net_store.h"
#include "net/net_test_support.h"
#include "net/post_files.h"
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
// output kept in `folder`/import.out; waits for it at most a minute.
Ended RunImport(const std::string& folder,
                const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> args = wrapper;
  args.push_back(QUIPWALL_BINARY);
  args.push_back("--import");
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open("import.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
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

// The network's state as the board keeps it.
NetState StateOf(const BoardFolder& board) {
  static NetState state;
  const std::string text = board.Read("QUIPWALL.NET");
  ReadNetState(text.data(), text.size(), state);
  return state;
}

void WriteNetSettings(const BoardFolder& board) {
  mkdir(board.File("in").c_str(), 0755);
  mkdir(board.File("outb").c_str(), 0755);
  board.Write("QUIPWALL.FTN",
              "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
              "Password = WALLPW\nSend = in\nReceive = outb\nOrigin = Test\n");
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

  // Every line in the log once, each of its kind.
  std::map<std::string, int> added, imported;
  for (const LogLine& line : LogLines(board_)) {
    if (line.kind == LogLine::kAdd) ++added[line.handle];
    if (line.kind == LogLine::kNet) ++imported[line.handle];
  }
  for (const Entry& line : lines) EXPECT_EQ(added[line.name], 1) << line.name;
  // A network line older than the wall's twelfth never entered; one that did
  // was logged once.
  for (const Entry& line : network) {
    EXPECT_LE(imported[line.name], 1) << line.name;
  }

  // The wall is the newest twelve of all, in the network's order: the
  // callers' newest and the three lines ahead of them at the bottom.
  const Wall wall = ParseWall(board_.ReadSettings());
  const NetState& state = StateOf(board_);
  ASSERT_EQ(state.rowCount, 12);
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(wall[n],
              (Entry{state.rows[n].entry.name, state.rows[n].entry.text}));
    if (n > 0) {
      EXPECT_TRUE(IsNewer(state.rows[n], state.rows[n - 1])) << n;
    }
  }
  for (int n = 9; n < 12; ++n) {
    EXPECT_EQ(wall[n], network[n - 6]);
    EXPECT_EQ(imported[wall[n].name], 1) << wall[n].name;
  }
  for (int n = 0; n < 9; ++n) {
    EXPECT_EQ(wall[n].name.rfind("node", 0), 0u) << wall[n].name;
  }

  // Every caller's line posted once, each with its own serial.
  EXPECT_EQ(StateOf(board_).postCount, 0);
  std::vector<std::string> packets;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board_.File("in").c_str()),
                                          closedir);
  ASSERT_TRUE(dir);
  while (const dirent* e = readdir(dir.get())) {
    if (e->d_name[0] != '.') packets.push_back(e->d_name);
  }
  EXPECT_EQ(packets.size(), 12u);
}

TEST_F(NetImport, TheDoorPostsACallersLineAndAWrongSettingsFileNeverStopsIt) {
  struct Case {
    const char* why;
    std::string settings;
    std::string errors;  // what the run writes to stderr
    std::size_t posted;
  } cases[] = {
      {"right",
       "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
       "Send = in\nReceive = outb\nOrigin = Test\n",
       "", 1},
      {"wrong",
       "Address = 21:1\nUplink = 21:1/100\nArea = QUIPWALL\n"
       "Send = in\nReceive = outb\nOrigin = Test\n",
       "quipwall: QUIPWALL.FTN: Address: '21:1' is no FTN address (the line "
       "is not posted)\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBoard(NumberedWall());
    WriteNetSettings(board_);
    board_.Write("QUIPWALL.FTN", c.settings);
    SessionOptions options;
    options.captureStderr = true;
    auto session = StartAtQuestion(kPlainLocale, options);
    ASSERT_FALSE(HasFailure());
    const Entry line{"caller", "through the door"};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    const ExitReport report = session->Wait(kRunTimeout);
    ExpectCleanExit(report);
    EXPECT_EQ(report.errors, c.errors);
    EXPECT_EQ(ParseWall(board_.ReadSettings()), Rolled(NumberedWall(), line));
    std::size_t packets = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board_.File("in").c_str()),
                                            closedir);
    ASSERT_TRUE(dir);
    while (const dirent* e = readdir(dir.get())) {
      if (e->d_name[0] != '.') {
        ++packets;
        unlink((board_.File("in") + "/" + e->d_name).c_str());
      }
    }
    EXPECT_EQ(packets, c.posted);
  }
}

// The packets in the board's Send folder.
std::vector<std::string> PacketsIn(const BoardFolder& board) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board.File("in").c_str()),
                                          closedir);
  if (!dir) return names;
  while (const dirent* e = readdir(dir.get())) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  return names;
}

TEST_F(NetImport, ALineIsPostedOnlyOnceTheCallerHasSeenTheClosingScreen) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  enum class Killed { kNot, kAtThePost, kAtTheWallsRename };
  struct Case {
    const char* why;
    Killed killed;
    Line line;
    bool hangUp;  // the caller drops the line right after the Enter
  } cases[] = {
      // The post begins only once the closing screen has gone out, to its
      // last byte; killed there, the line waits for the next import.
      {"killed as it posts", Killed::kAtThePost, Line::kTerminal, false},
      // The caller gone after the Enter: the line is posted all the same.
      {"hung up after the Enter", Killed::kNot, Line::kPipe, true},
      // Killed once the post is recorded but before the wall takes the
      // line: never on the wall, never posted, not by the next import nor
      // by the next caller's save.
      {"killed at the wall's rename", Killed::kAtTheWallsRename,
       Line::kTerminal, false},
  };
  const std::string closingEnd =
      std::string("\x1b[0;30m") + kTitleText + "\x1b[0m";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBoard(NumberedWall());
    WriteNetSettings(board_);
    SessionOptions options;
    if (c.killed == Killed::kAtThePost) {
      options = UnderStrace({"-o", "/dev/null", "-P", board_.File("in"), "-e",
                             "inject=openat:signal=SIGKILL"});
    } else if (c.killed == Killed::kAtTheWallsRename) {
      // The run's first rename is the wall's: nothing else is replaced on
      // the caller's path.
      options = UnderStrace({"-o", "/dev/null", "-e",
                             "inject=rename,renameat,renameat2:signal=SIGKILL"});
    }
    options.line = c.line;
    auto session = StartAtQuestion(kPlainLocale, options);
    ASSERT_FALSE(HasFailure());
    const Entry line{"caller", "posted at the end"};
    AddALine(*session, line.name, line.text);
    ASSERT_FALSE(HasFailure());
    if (c.hangUp) session->HangUp();
    const ExitReport report = session->Wait(kRunTimeout);
    ASSERT_TRUE(report.finished);
    if (c.killed == Killed::kAtTheWallsRename) {
      EXPECT_EQ(report.signal, SIGKILL);
      EXPECT_EQ(ParseWall(board_.ReadSettings()), NumberedWall());
      // The kill came after the post was recorded.
      bool recorded = false;
      std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board_.path().c_str()),
                                              closedir);
      ASSERT_TRUE(dir);
      while (const dirent* e = readdir(dir.get())) {
        recorded = recorded || std::strncmp(e->d_name, kPostFilePrefix,
                                            std::strlen(kPostFilePrefix)) == 0;
      }
      EXPECT_TRUE(recorded);
      const Ended next = RunImport(board_.path());
      EXPECT_TRUE(next.exited && next.status == 0) << board_.Read("import.out");
      EXPECT_EQ(PacketsIn(board_), std::vector<std::string>{});
      // The next caller's line alone goes out.
      FolderWallStore files(board_.path().c_str());
      NetWallStore store(files, board_.path().c_str());
      WallEntry entry{};
      std::strcpy(entry.name, "next");
      std::strcpy(entry.text, "after the crash");
      ASSERT_EQ(store.Add(entry, {}).error, 0);
      store.PostWaiting(kSaveLockTimeoutMilliseconds);
      EXPECT_EQ(ParseWall(board_.ReadSettings()),
                Rolled(NumberedWall(), Entry{"next", "after the crash"}));
      const std::vector<std::string> packets = PacketsIn(board_);
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(board_.Read("in/" + packets[0]).find("posted at the end"),
                std::string::npos);
      EXPECT_EQ(WaitingPosts(board_.path()), 0);
      unlink(board_.File("in/" + packets[0]).c_str());
      continue;
    }
    EXPECT_EQ(ParseWall(board_.ReadSettings()), Rolled(NumberedWall(), line));
    if (c.killed == Killed::kAtThePost) {
      EXPECT_EQ(report.signal, SIGKILL);
      ASSERT_GE(report.output.size(), closingEnd.size());
      EXPECT_EQ(report.output.substr(report.output.size() - closingEnd.size()),
                closingEnd)
          << Escaped(report.output);
      EXPECT_EQ(PacketsIn(board_), std::vector<std::string>{});
      EXPECT_EQ(WaitingPosts(board_.path()), 1);
      const Ended next = RunImport(board_.path());
      EXPECT_TRUE(next.exited && next.status == 0) << board_.Read("import.out");
    } else {
      ExpectCleanExit(report);
    }
    // Posted once, and nothing left to post.
    const std::vector<std::string> packets = PacketsIn(board_);
    EXPECT_EQ(packets.size(), 1u);
    EXPECT_EQ(WaitingPosts(board_.path()), 0);
    for (const std::string& name : packets) unlink(board_.File("in/" + name).c_str());
  }
}

// Each of the import's steps on the disk, and which call makes it.
struct CrashCase {
  const char* label;
  const char* call;

  friend void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }
};

class NetImportCrash : public NetImport,
                       public ::testing::WithParamInterface<CrashCase> {};

TEST_P(NetImportCrash, KilledAtEachStepAndRunAgainAddsEachLineOnce) {
  const std::string strace = FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "needs strace (apt-get install strace)";
  // Through the BSO outbound: a packet of its own, one its list names (and a
  // message in both), a damaged one to move aside, and the busy flag the
  // import makes; a line the caller saved is still to post.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n) + " of " +
                 GetParam().call);
    BoardFolder board;
    board.WriteSettings(SettingsText(NumberedWall(), "0"));
    WriteNetSettings(board);
    mkdir(board.File("outb/00010064.pnt").c_str(), 0755);
    board.Write("outb/00010064.pnt/00000001.hut",
                PacketBytes(kUplink, kWall, "WALLPW",
                            {EchoFrom("21:1/101", 1, "hut", "one"),
                             EchoFrom("21:1/102", 1, "hut2", "two")}));
    board.Write("outb/loose.pkt",
                PacketBytes(kUplink, kWall, "WALLPW",
                            {EchoFrom("21:1/101", 1, "hut", "one"),
                             EchoFrom("21:1/103", 1, "flo", "three")}));
    const std::string cut = PacketBytes(
        kUplink, kWall, "WALLPW", {EchoFrom("21:1/104", 1, "cut", "four")});
    board.Write("outb/cut.pkt", cut.substr(0, cut.size() - 2) + "\2");
    board.Write("outb/00010064.pnt/00000001.flo",
                std::string("^")
                    .append(board.File("outb/loose.pkt"))
                    .append("\n^")
                    .append(board.File("outb/cut.pkt"))
                    .append("\n"));
    rmdir(board.File("in").c_str());
    {
      FolderWallStore files(board.path().c_str());
      NetWallStore store(files, board.path().c_str());
      WallEntry entry{};
      std::strcpy(entry.name, "caller");
      std::strcpy(entry.text, "waits to be posted");
      ASSERT_EQ(store.Add(entry, {}).error, 0);
    }
    mkdir(board.File("in").c_str(), 0755);

    const Ended killed = RunImport(
        board.path(), {strace, "-f", "-o", "/dev/null", "-e",
                       std::string("inject=") + GetParam().call +
                           ":signal=SIGKILL:when=" + std::to_string(n)});
    const Ended again = RunImport(board.path());
    EXPECT_TRUE(again.exited && again.status == 0) << board.Read("import.out");

    // Each line once on the wall, every packet and list gone, no flag left,
    // the caller's line posted once.
    std::map<std::string, int> count;
    for (const Entry& entry : ParseWall(board.ReadSettings())) {
      ++count[entry.name];
    }
    for (const char* name : {"hut", "hut2", "flo", "cut", "caller"}) {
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
    std::vector<std::string> packets;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(board.File("in").c_str()),
                                            closedir);
    ASSERT_TRUE(dir);
    while (const dirent* e = readdir(dir.get())) {
      if (e->d_name[0] != '.') packets.push_back(e->d_name);
    }
    EXPECT_EQ(packets.size(), 1u);
    if (HasFailure() || killed.signal != SIGKILL) break;  // past the last such call
    ASSERT_LT(n, 50) << "more calls than an import makes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NetImportCrash,
    ::testing::Values(
        CrashCase{"RenameAt", "renameat"}, CrashCase{"Rename", "rename"},
        CrashCase{"RenameOfAPost", "renameat2"}, CrashCase{"Unlink", "unlink"},
        CrashCase{"UnlinkAt", "unlinkat"}, CrashCase{"Sync", "fsync"}),
    [](const auto& info) { return std::string(info.param.label); });

// A line the network ranks is held to the flood limit under the save's lock
// as a plain one is: another node of the same user saved a minute ago.
TEST(NetStore, AnAuthorTheFloodLimitHoldsBackAddsNoLine) {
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
  NetWallStore store(files, board.path().c_str());
  const FloodLimit limit(15);
  const LineAuthor author{3, "jq", &limit};
  WallEntry entry{};
  std::strcpy(entry.name, "again");
  std::strcpy(entry.text, "too soon");
  EXPECT_EQ(store.Add(entry, author).error, kChangeDeclined);
  EXPECT_EQ(board.ReadSettings(), before);
}

}  // namespace
