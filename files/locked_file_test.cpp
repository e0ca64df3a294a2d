#include "files/locked_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/board_folder.h"

namespace {

constexpr int kQuiet = 5000;

// True when someone holds the lock on the file `path` names now.
bool Locked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return !free;
}

ino_t Inode(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

TEST(LockedFile, AReplacedFileStaysLockedUntilReleasedAndShowsItsFolder) {
  // Through a link, the folder is the one the file itself stands in.
  BoardFolder board, shared;
  shared.Write("wall.ini", "WhoSay1 = old\n");
  const std::string link = board.File("QUIPWALL.INI");
  ASSERT_EQ(symlink(shared.File("wall.ini").c_str(), link.c_str()), 0);

  LockedFile file;
  ASSERT_EQ(file.Acquire(link.c_str(), kQuiet), 0);
  struct stat folder {};
  ASSERT_EQ(fstat(file.FolderFd(), &folder), 0);
  EXPECT_EQ(folder.st_ino, Inode(shared.path()));
  const ino_t old = Inode(link);
  ASSERT_EQ(file.Replace("WhoSay1 = new\n", 14), 0);

  // A log beside it may be written under the same lock.
  EXPECT_NE(Inode(link), old);
  EXPECT_TRUE(Locked(link)) << "the new file is not locked";
  file.Release();
  EXPECT_FALSE(Locked(link)) << "still locked after Release";
  EXPECT_EQ(file.FolderFd(), -1);
  EXPECT_EQ(shared.Read("wall.ini"), "WhoSay1 = new\n");
  EXPECT_EQ(shared.Names(), std::vector<std::string>{"wall.ini"});
}

TEST(LockedFile, AFileReplacedOrRemovedFromOutsideIsNeverWrittenOver) {
  struct Case {
    const char* what;
    std::function<void(const BoardFolder&)> outsider;  // during the save
    std::vector<std::string> names;                    // left afterwards
    bool first = false;  // no file before: the save made it, empty
  } cases[] = {
      {"a backup moved in",
       [](const BoardFolder& f) {
         f.Write("backup", "WhoSay1 = backup\n");
         ASSERT_EQ(rename(f.File("backup").c_str(), f.File("QUIPWALL.INI").c_str()), 0);
       },
       {"QUIPWALL.INI"}},
      {"removed", [](const BoardFolder& f) { unlink(f.File("QUIPWALL.INI").c_str()); },
       {}},
      // The empty file a first save made goes when the save gives up; the
      // sysop's wall that took its name stays.
      {"a wall moved in over a first save's",
       [](const BoardFolder& f) {
         f.Write("backup", "WhoSay1 = backup\n");
         ASSERT_EQ(rename(f.File("backup").c_str(), f.File("QUIPWALL.INI").c_str()), 0);
       },
       {"QUIPWALL.INI"}, true},
  };
  for (const Case& c : cases) {
    BoardFolder folder;
    if (!c.first) folder.Write("QUIPWALL.INI", "WhoSay1 = old\n");
    LockedFile file;
    ASSERT_EQ(file.Acquire(folder.File("QUIPWALL.INI").c_str(), kQuiet), 0) << c.what;
    c.outsider(folder);
    const std::string after = folder.Read("QUIPWALL.INI");

    EXPECT_NE(file.Replace("WhoSay1 = mine\n", 15), 0) << c.what;
    EXPECT_TRUE(file.Stale()) << c.what;
    file.Release();
    EXPECT_EQ(folder.Read("QUIPWALL.INI"), after) << c.what;
    EXPECT_EQ(folder.Names(), c.names) << c.what;
  }
}

}  // namespace
