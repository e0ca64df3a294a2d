#include "files/wall_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/board_folder.h"

namespace {

struct stat Mine() {
  struct stat me {};
  me.st_uid = geteuid();
  me.st_gid = getegid();
  return me;
}

// Every line the reader gives from the end of file `path` through a buffer
// of `size` bytes, in the order given.
std::vector<std::string> Backwards(const std::string& path, std::size_t size) {
  std::vector<std::string> lines;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  std::vector<char> buffer(size);
  LogReader reader(buffer.data(), buffer.size());
  EXPECT_TRUE(reader.Start(fd));
  const char* line = nullptr;
  std::size_t length = 0;
  while (reader.Previous(line, length)) lines.emplace_back(line, length);
  close(fd);
  return lines;
}

int Append(const BoardFolder& folder, const std::string& lines) {
  const int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int error = AppendToLog(fd, lines.data(), lines.size(), Mine());
  close(fd);
  return error;
}

// What `run` returns, run in a child of its own (0 to 254).
int InChild(const std::function<int()>& run) {
  const pid_t child = fork();
  if (child == 0) _exit(run());
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends as Append does, by a door that may write the log but not read it:
// root may read any file, so then the door is the user nobody, in a child.
int AppendWithoutReading(const BoardFolder& folder, const std::string& lines) {
  const std::string log = folder.File(BoardFolder::kLog);
  if (geteuid() != 0) {
    EXPECT_EQ(chmod(log.c_str(), 0200), 0);
    const int error = Append(folder, lines);
    EXPECT_EQ(chmod(log.c_str(), 0600), 0);
    return error;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    ADD_FAILURE() << "no user nobody";
    return -1;
  }
  EXPECT_EQ(chmod(log.c_str(), 0622), 0);
  EXPECT_EQ(chmod(folder.path().c_str(), 0755), 0);
  return InChild([&] {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 255;
    return Append(folder, lines);
  });
}

// Appends as Append does on a disk with room for `room` more bytes of the
// log: a file size limit, in a child.
int AppendWithRoomFor(const BoardFolder& folder, const std::string& lines,
                      rlim_t room) {
  struct stat log {};
  EXPECT_EQ(stat(folder.File(BoardFolder::kLog).c_str(), &log), 0);
  return InChild([&] {
    signal(SIGXFSZ, SIG_IGN);  // a short write, as on a full disk
    const rlimit limit{static_cast<rlim_t>(log.st_size) + room,
                       static_cast<rlim_t>(log.st_size) + room};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 255;
    return Append(folder, lines);
  });
}

TEST(WallLog, AppendsWholeLinesToALogOfTheOwnerAndGroupOnly) {
  BoardFolder folder;
  const mode_t old = umask(022);
  EXPECT_EQ(Append(folder, "one\n"), 0);
  umask(old);
  EXPECT_EQ(Append(folder, "two\nthree\n"), 0);
  EXPECT_EQ(folder.Read(BoardFolder::kLog), "one\ntwo\nthree\n");
  struct stat log {};
  ASSERT_EQ(stat(folder.File(BoardFolder::kLog).c_str(), &log), 0);
  EXPECT_EQ(log.st_mode & 07777, 0640u);

  // A line cut off before (a crash, a hand edit) is ended first, so that
  // the next line stands alone.
  folder.Write(BoardFolder::kLog, "cut");
  EXPECT_EQ(Append(folder, "next\n"), 0);
  EXPECT_EQ(folder.Read(BoardFolder::kLog), "cut\nnext\n");

  // A log the door cannot read back may end anyhow: the line starts afresh.
  folder.Write(BoardFolder::kLog, "cut");
  EXPECT_EQ(AppendWithoutReading(folder, "next\n"), 0);
  EXPECT_EQ(Backwards(folder.File(BoardFolder::kLog), 64),
            (std::vector<std::string>{"next", "cut"}));

  // A write cut short by a full disk is taken back whole.
  folder.Write(BoardFolder::kLog, "one\n");
  EXPECT_EQ(AppendWithRoomFor(folder, "a line with no room for its end\n", 6),
            ENOSPC);
  EXPECT_EQ(folder.Read(BoardFolder::kLog), "one\n");
}

TEST(WallLog, NeverWritesThroughALinkOrIntoAnythingButAFile) {
  BoardFolder folder;
  const std::string log = folder.File(BoardFolder::kLog);
  folder.Write("elsewhere", "kept\n");
  ASSERT_EQ(symlink("elsewhere", log.c_str()), 0);
  EXPECT_EQ(Append(folder, "line\n"), ELOOP);
  EXPECT_EQ(folder.Read("elsewhere"), "kept\n");

  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);  // no reader: never waits
  EXPECT_NE(Append(folder, "line\n"), 0);
  ASSERT_EQ(unlink(log.c_str()), 0);
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  EXPECT_NE(Append(folder, "line\n"), 0);
}

TEST(WallLog, ReadsLinesFromTheEndWhateverTheBufferCuts) {
  BoardFolder folder;
  std::string text;
  std::vector<std::string> newestFirst;
  for (int n = 1; n <= 40; ++n) {
    const std::string line =
        "line " + std::to_string(n) + std::string(n % 7, '.');
    text += line + "\n";
    newestFirst.insert(newestFirst.begin(), line);
  }
  folder.Write(BoardFolder::kLog, text);
  const std::string path = folder.File(BoardFolder::kLog);
  for (std::size_t size : {16, 17, 23, 64, 4096}) {
    EXPECT_EQ(Backwards(path, size), newestFirst) << size;
  }

  // Lines too long for the buffer, empty lines and a last line with no LF.
  folder.Write(BoardFolder::kLog, std::string(40, 'a') + "\nshort\n\n\n" +
                                      std::string(16, 'b') +
                                      "\nfits in 16\nlast");
  EXPECT_EQ(Backwards(path, 16),
            (std::vector<std::string>{"last", "fits in 16", "short"}));
  EXPECT_EQ(Backwards(path, 64), (std::vector<std::string>{
                                     "last", "fits in 16", std::string(16, 'b'),
                                     "short", std::string(40, 'a')}));
}

TEST(WallLog, TheLogOfAWallIsBesideTheFileItsLinkLeadsTo) {
  BoardFolder board;
  BoardFolder shared;
  shared.Write(BoardFolder::kSettings, "");
  shared.Write(BoardFolder::kLog, "shared\n");
  board.Write(BoardFolder::kLog, "the link's own\n");
  const std::string link = board.File(BoardFolder::kSettings);
  ASSERT_EQ(symlink(shared.File(BoardFolder::kSettings).c_str(), link.c_str()),
            0);
  BoardFolder plain;
  plain.Write(BoardFolder::kLog, "plain\n");
  // A missing settings file has its log where its name says.
  for (const auto& [path, log] :
       {std::pair{link, "shared\n"},
        std::pair{plain.File(BoardFolder::kSettings), "plain\n"}}) {
    const int fd = OpenLogOf(path.c_str());
    ASSERT_GE(fd, 0) << path;
    char bytes[64] = {};
    EXPECT_GT(read(fd, bytes, sizeof bytes - 1), 0);
    close(fd);
    EXPECT_STREQ(bytes, log) << path;
  }
  EXPECT_LT(OpenLogOf(board.File("nothing/QUIPWALL.INI").c_str()), 0);
}

}  // namespace
