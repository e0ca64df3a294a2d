#include "sysop/sysop_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "files/log_line.h"
#include "sysop/sysop_test_support.h"
#include "tests/board_folder.h"
#include "tests/settings_text.h"

namespace {

using namespace std::chrono_literals;

// Far beyond any wait a test makes: a command that waits for the lock at all
// is still waiting when the test gives up on it.
constexpr int kLockForEver = 3600 * 1000;
TEST(SysopCommands, ALookAtTheWallNeverWaitsForTheSavesLock) {
  struct Case {
    const char* what;
    std::function<int(FolderWallStore&, const BoardFolder&)> command;
    const char* file;  // what it writes into its folder
  } cases[] = {
      {"--list",
       [](FolderWallStore& store, const BoardFolder& out) {
         const int fd = open(out.File("list").c_str(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         return ListWall(store, out.path().c_str(), fd);
       },
       "list"},
      {"--export",
       [](FolderWallStore& store, const BoardFolder& out) {
         return ExportTo(store, out.path().c_str());
       },
       "quipwall.json"},
  };
  for (const Case& c : cases) {
    // A wall edited by hand: the log accounts for none of its rows.
    BoardFolder board, out;
    board.WriteSettings(SettingsText(NumberedWall(), "x"));
    board.Write(BoardFolder::kLog,
                "2026-12-23T14:05:09Z\tadd\t1\tjq\tgone\ta line edited away\n");
    // A save holding the lock, and holding it for as long as this takes.
    const int holder =
        open(board.File(BoardFolder::kSettings).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    FolderWallStore store(board.path().c_str(), kLockForEver);
    EXPECT_EQ(StatusInChild([&] { return c.command(store, out); }), 0) << c.what;
    close(holder);
    EXPECT_NE(out.Read(c.file).find("old12"), std::string::npos) << c.what;
  }
}

// The log line the door writes for `kind` at `time` of `name` and `text`.
std::string LogOf(long long time, LogLine::Kind kind, const char* user,
                  const std::string& name, const std::string& text,
                  long long copyTime = -1, const char* copyUser = "") {
  LogLine line;
  line.time = time;
  line.kind = kind;
  line.node = kind == LogLine::kAdd ? 1 : -1;
  std::snprintf(line.user, sizeof line.user, "%s", user);
  std::snprintf(line.handle, sizeof line.handle, "%s", name.c_str());
  std::snprintf(line.text, sizeof line.text, "%s", text.c_str());
  line.copyTime = copyTime;
  std::snprintf(line.copyUser, sizeof line.copyUser, "%s", copyUser);
  char out[kLogLineCapacity];
  return std::string(out, FormatLogLine(line, out));
}

// The line of `text` that starts with `start`, or "" when none does.
std::string LineStarting(const std::string& text, const std::string& start) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) return text.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

TEST(SysopCommands, ARemovalLogsTheCopyItTookSoTheRowsKeepTheirOwn) {
  constexpr long long kOlder = 1798034709;  // 2026-12-23T14:05:09Z
  constexpr long long kNewer = kOlder + 60;
  // Rows 11 and 12 alike, by two board users; row 1 empty.
  Wall wall = NumberedWall();
  wall[0] = {};
  wall[10] = wall[11] = {"twin", "the same line"};
  std::string log;
  for (int n = 2; n <= 10; ++n) {
    log += LogOf(kOlder - 100 + n, LogLine::kAdd, "u", wall[n - 1].name,
                 wall[n - 1].text);
  }
  log += LogOf(kOlder, LogLine::kAdd, "al", "twin", "the same line");
  log += LogOf(kNewer, LogLine::kAdd, "bo", "twin", "the same line");
  const struct {
    const char* what;
    int row;
    int status;
    // The log's new line, from its field after the time.
    std::string logged;
    // What --list then tells of row 12: when and by whom.
    const char* time;
    const char* user;
  } cases[] = {
      {"the newer of two alike", 12, 0,
       "\tremove\t-\t-\ttwin\tthe same line\t2026-12-23T14:06:09Z\tbo\n",
       "2026-12-23T14:05:09Z", "al"},
      {"the older of two alike", 11, 0,
       "\tremove\t-\t-\ttwin\tthe same line\t2026-12-23T14:05:09Z\tal\n",
       "2026-12-23T14:06:09Z", "bo"},
      // An empty row holds no line: the sysop meant another, and nothing
      // is removed.
      {"an empty row", 1, 1, "", "2026-12-23T14:06:09Z", "bo"},
  };
  for (const auto& c : cases) {
    BoardFolder board, out;
    board.WriteSettings(SettingsText(wall, "x"));
    board.Write(BoardFolder::kLog, log);
    FolderWallStore store(board.path().c_str());
    RowSet rows;
    rows.Add(c.row);
    const int removed =
        open(out.File("removed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(RemoveFromWall(store, rows, LineIds{}, nullptr, removed), c.status)
        << c.what;
    close(removed);
    const std::string after = board.Read(BoardFolder::kLog);
    ASSERT_EQ(after.compare(0, log.size(), log), 0) << c.what;
    const std::string added = after.substr(log.size());
    EXPECT_EQ(added.empty() ? "" : added.substr(kUtcTimeLength), c.logged) << c.what;

    const int listed =
        open(out.File("list").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(ListWall(store, board.path().c_str(), listed), 0) << c.what;
    close(listed);
    const std::string row = LineStarting(out.Read("list"), "12 ");
    EXPECT_NE(row.find(c.time), std::string::npos) << c.what << ": " << row;
    EXPECT_EQ(row.substr(row.size() - std::strlen(c.user) - 2),
              std::string("  ") + c.user)
        << c.what << ": " << row;
  }
}

// The id --list shows for row `n` of the wall in `board`.
std::string ListedId(const BoardFolder& board, int n) {
  BoardFolder out;
  FolderWallStore store(board.path().c_str());
  const int fd = open(out.File("list").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_EQ(ListWall(store, board.path().c_str(), fd), 0);
  close(fd);
  const std::string row =
      LineStarting(out.Read("list"), std::string(n < 10 ? " " : "")
                                         .append(std::to_string(n))
                                         .append("  "));
  return row.substr(4, kLineIdDigits);
}

LineIds IdsOf(const std::vector<std::string>& texts) {
  LineIds ids;
  for (const std::string& text : texts) {
    ids.ids[ids.count++] = static_cast<unsigned>(std::stoul(text, nullptr, 16));
  }
  return ids;
}

TEST(SysopCommands, ARemovalByIdTakesTheLineWhereverItHasMoved) {
  const struct {
    const char* what;
    int saves;              // callers' lines saved between --list and --remove
    std::vector<int> rows;  // as --list numbered them
    int status;
    std::vector<std::string> gone;  // the lines no longer on the wall after
  } cases[] = {
      {"the wall as listed", 0, {6}, 0, {"old6"}},
      {"the oldest line", 0, {1}, 0, {"old1"}},
      {"a caller's line saved since", 1, {6, 12}, 0, {"old1", "old6", "old12"}},
      // Rolled off the top: nothing at all is removed.
      {"a line no longer on the wall", 2, {1, 6}, 1, {"old1", "old2"}},
  };
  for (const auto& c : cases) {
    BoardFolder board, out;
    board.WriteSettings(SettingsText(NumberedWall(), "x"));
    std::vector<std::string> ids;
    for (const int n : c.rows) ids.push_back(ListedId(board, n));
    FolderWallStore store(board.path().c_str());
    for (int k = 0; k < c.saves; ++k) {
      WallEntry entry{};
      std::snprintf(entry.name, sizeof entry.name, "new%d", k);
      std::snprintf(entry.text, sizeof entry.text, "a line saved since");
      const LineAuthor nobody;
      AddEntry add(entry, nobody);
      ASSERT_EQ(store.Change(add).error, 0);
    }
    const Wall before = ParseWall(board.ReadSettings());
    const int fd = open(out.File("removed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(RemoveFromWall(store, RowSet{}, IdsOf(ids), nullptr, fd), c.status) << c.what;
    close(fd);
    const Wall after = ParseWall(board.ReadSettings());
    for (const Entry& entry : before) {
      const bool gone =
          std::find(c.gone.begin(), c.gone.end(), entry.name) != c.gone.end();
      EXPECT_EQ(std::find(after.begin(), after.end(), entry) == after.end(),
                gone && c.status == 0)
          << c.what << ": " << entry.name;
    }
  }
}

}  // namespace
