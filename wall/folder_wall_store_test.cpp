/*
 * Saves entries into real settings files and checks what is left on disk: the bytes, the inode,
 * mode and owner, the names in the folder and the log. The tests save through SaveWall and mostly
 * compare the file with text built by SettingsFile, or by Rolled and SettingsText. Other nodes are
 * played by locks that this same process holds on descriptors of its own, with a second thread
 * running beside the test. Saves that need fewer rights or a file-size limit run in a forked
 * child, and some cases count only when the tests run as root.
 */
#include "wall/wall_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/board_folder.h"
#include "tests/settings_text.h"

namespace {

// Adds `entry` to the wall in `folder` as a caller the board did not name;
// true when saved.
bool SaveWall(const char* folder, const WallEntry& entry,
              int lockTimeoutMilliseconds = kSaveLockTimeoutMilliseconds) {
  FolderWallStore store(folder, lockTimeoutMilliseconds);
  const LineAuthor nobody;
  AddEntry change(entry, nobody);
  // Only error counts here. A save whose log line could not be written still returns true, because
  // Change reports that in logError.
  return store.Change(change).error == 0;
}

WallEntry NewEntry(const std::string& name, const std::string& text) {
  WallEntry entry{};
  // The entry starts zeroed and one byte less than each array is copied, so a long name or text is
  // cut and still ends in a null.
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  std::strncpy(entry.text, text.c_str(), sizeof entry.text - 1);
  return entry;
}

// A settings file as the save writes it, for twelve names and texts.
std::string SettingsFile(const std::vector<std::string>& names,
                         const std::vector<std::string>& texts,
                         const std::string& pause) {
  Wall wall;
  for (int n = 0; n < 12; ++n) wall[n] = {names[n], texts[n]};
  return SettingsText(wall, pause);
}

// Runs `save` in a child process, so that it can give up privileges or take
// a file-size limit without touching the test itself; true when it saved.
bool SavedInChild(const std::function<bool()>& save) {
  const pid_t child = fork();
  // _exit leaves the child without running the exit handlers it inherited or flushing the copied
  // stdio buffers a second time.
  if (child == 0) _exit(save() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal counts as not saved.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives up root, as a door run by an ordinary user would be.
void BecomeUnprivileged() {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  // The group goes first: once setuid has given up root, setgid would be refused.
  if (setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
}

// Holds the lock on file `path` as a node in the middle of its save does;
// the descriptor, or -1.
int HoldLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True once a descriptor of this process other than `own` is open on the
// file `path` names (a save in another thread has opened it, and waits for
// its lock); false if none is within a generous while.
bool WaitForAWaiterOn(const std::string& path, int own) {
  // The file is identified once, by device and inode. If the name moves to another file during the
  // wait, the search still looks for a descriptor on the first one.
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      struct stat open {};
      // Another thread may close a descriptor between the listing and the fstat; the failed call
      // then counts as no match.
      found = found || (fd != own && fstat(fd, &open) == 0 &&
                        open.st_dev == file.st_dev && open.st_ino == file.st_ino);
    }
    if (found) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(FolderWallStore, SaveWritesTheRolledWallByteForByte) {
  BoardFolder folder;
  // The values with percent signs would come out changed if a step of the save used them as a
  // printf format. The empty fourth entry checks that a blank one keeps its place in the roll.
  folder.Write("QUIPWALL.INI",
               SettingsFile({"Oldest", "Second", "%s", "", "Five", "Six",
                             "Seven", "Eight", "Nine", "Ten", "Eleven",
                             "Twelve"},
                            {"gone soon", "still here", "%d%n%s", "", "5", "6",
                             "7", "8", "9", "10", "11", "12"},
                            "xyz"));

  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("Neo", "100% %s real")));

  // Entry 1 is dropped, 2 to 12 move up one key, the new one is key 12; a
  // "%" in any value is stored as typed; the pause setting is kept as it is.
  EXPECT_EQ(folder.Read("QUIPWALL.INI"),
            ";\n"
            "; WHo SaY THe STuFF\n"
            "WhoSay1 = Second\n"
            "WhoSay2 = %s\n"
            "WhoSay3 = \n"
            "WhoSay4 = Five\n"
            "WhoSay5 = Six\n"
            "WhoSay6 = Seven\n"
            "WhoSay7 = Eight\n"
            "WhoSay8 = Nine\n"
            "WhoSay9 = Ten\n"
            "WhoSay10 = Eleven\n"
            "WhoSay11 = Twelve\n"
            "WhoSay12 = Neo\n"
            ";\n"
            "; WHaT Do USeRZ SaY\n"
            "WhatSay1 = still here\n"
            "WhatSay2 = %d%n%s\n"
            "WhatSay3 = \n"
            "WhatSay4 = 5\n"
            "WhatSay5 = 6\n"
            "WhatSay6 = 7\n"
            "WhatSay7 = 8\n"
            "WhatSay8 = 9\n"
            "WhatSay9 = 10\n"
            "WhatSay10 = 11\n"
            "WhatSay11 = 12\n"
            "WhatSay12 = 100% %s real\n"
            ";\n"
            "; SCRoLL DeLaY - MoRe CHaRaCTeRS HiGHeR DeLaY - 0 = DeFauLT\n"
            "; DeFauLT WoRKS BeST on a 80386-DX 40\n"
            ";\n"
            "Scrolldelay = xyz\n");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"QUIPWALL.INI"});
}

TEST(FolderWallStore, SaveCompletesAFileWithMissingKeys) {
  // The new entry lands at key 12, index 11, even on an empty wall, and the other eleven are
  // written as empty keys.
  const std::vector<std::string> empty(12, "");
  std::vector<std::string> names = empty;
  names[11] = "Ann";
  std::vector<std::string> texts = empty;
  texts[11] = "first!";
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file at all
  } cases[] = {
      {"no file", nullptr},
      {"empty file", ""},
      {"keys missing", "WhoSay3 = \n; a comment\n"},
      {"junk", "\x01\x02 = \xff\n=\n = \nWhoSay\n"},
  };
  // The four starting files lead to the same result: comments and unknown lines are not carried
  // over, since the save formats the whole file from the wall it has read.
  for (const Case& c : cases) {
    BoardFolder folder;
    if (c.before) folder.Write("QUIPWALL.INI", c.before);
    ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("Ann", "first!")))
        << c.what;
    EXPECT_EQ(folder.Read("QUIPWALL.INI"), SettingsFile(names, texts, ""))
        << c.what;
  }
}

TEST(FolderWallStore, SaveCutsOverlongValuesAsTheLoadDoes) {
  std::vector<std::string> names(12, "n"), texts(12, "t");
  // The long values sit at index 1 because entry 0 is rolled out; after the save they are at index
  // 0.
  names[1] = std::string(40, 'N');
  texts[1] = std::string(70, 'T');
  BoardFolder folder;
  folder.Write("QUIPWALL.INI",
               SettingsFile(names, texts, "twenty characters!!!"));

  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("New", "line")));

  std::vector<std::string> rolledNames(names.begin() + 1, names.end());
  std::vector<std::string> rolledTexts(texts.begin() + 1, texts.end());
  // A name keeps 12 characters, a text 35 and the pause setting 10, so "twenty characters!!!"
  // becomes "twenty cha". The save writes the cut values back, so the rest is gone from the file.
  rolledNames[0] = std::string(12, 'N');
  rolledTexts[0] = std::string(35, 'T');
  rolledNames.push_back("New");
  rolledTexts.push_back("line");
  EXPECT_EQ(folder.Read("QUIPWALL.INI"),
            SettingsFile(rolledNames, rolledTexts, "twenty cha"));
}

TEST(FolderWallStore, TwoSavesInARowKeepBothInOrder) {
  std::vector<std::string> names, texts;
  for (int n = 1; n <= 12; ++n) {
    names.push_back("name" + std::to_string(n));
    texts.push_back("text" + std::to_string(n));
  }
  BoardFolder folder;
  folder.Write("QUIPWALL.INI", SettingsFile(names, texts, "0"));

  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("A", "from A")));
  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("B", "from B")));

  // Two saves push out name1 and name2, so key 1 holds name3, A is at key 11 and B at key 12. A
  // second save that did not read the result of the first would lose A.
  std::vector<std::string> wantNames(names.begin() + 2, names.end());
  std::vector<std::string> wantTexts(texts.begin() + 2, texts.end());
  wantNames.insert(wantNames.end(), {"A", "B"});
  wantTexts.insert(wantTexts.end(), {"from A", "from B"});
  EXPECT_EQ(folder.Read("QUIPWALL.INI"),
            SettingsFile(wantNames, wantTexts, "0"));
}

TEST(FolderWallStore, SaveKeepsTheReadAndWriteBitsAndTheOwnerOfTheFile) {
  const passwd* nobody = getpwnam("nobody");
  struct Case {
    const char* what;
    mode_t before;
    mode_t after;
    bool othersFile;  // owned by nobody; the save runs as root
  } cases[] = {
      {"owner and group bits", 0640, 0640, false},
      {"setuid, setgid and execute dropped", 06755, 0644, false},
      {"another user's file, saved by a privileged door", 0664, 0664, true},
      {"read-only, saved by a door that may write anyway", 0444, 0444, true},
  };
  for (const Case& c : cases) {
    // Giving the file to another user takes root and an account to give it to; without them the
    // case is passed over.
    if (c.othersFile && (geteuid() != 0 || nobody == nullptr)) continue;
    BoardFolder folder;
    const std::string file = folder.File("QUIPWALL.INI");
    folder.Write("QUIPWALL.INI", "");
    if (c.othersFile) {
      ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // The mode is set last, since a write or a change of owner can clear the setuid and setgid
    // bits.
    ASSERT_EQ(chmod(file.c_str(), c.before), 0);
    struct stat old {};
    stat(file.c_str(), &old);

    ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("a", "b"))) << c.what;
    struct stat replaced {};
    stat(file.c_str(), &replaced);
    // A new inode shows that a new file took the name, so mode, owner and group must have been
    // carried over to it and cannot simply have stayed.
    EXPECT_NE(replaced.st_ino, old.st_ino) << c.what << ": not replaced";
    EXPECT_EQ(replaced.st_mode & 07777, c.after) << c.what;
    EXPECT_EQ(replaced.st_uid, old.st_uid) << c.what;
    EXPECT_EQ(replaced.st_gid, old.st_gid) << c.what;
  }

  // A first file gets what any new file gets: 0666 less the umask.
  BoardFolder fresh;
  // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back before the
  // assertion, which may leave the test.
  const mode_t old = umask(027);
  const bool saved = SaveWall(fresh.path().c_str(), NewEntry("a", "b"));
  umask(old);
  ASSERT_TRUE(saved);
  struct stat created {};
  stat(fresh.File("QUIPWALL.INI").c_str(), &created);
  EXPECT_EQ(created.st_mode & 07777, 0640u);
}

TEST(FolderWallStore, FailedSaveLeavesTheOldFileExactlyAsItWas) {
  const std::string before =
      SettingsFile(std::vector<std::string>(12, "keep"),
                   std::vector<std::string>(12, "me"), "");
  // prepare sets up the folder with the rights of the test, while inChild limits only the forked
  // process that saves. The test itself thus keeps the rights it needs to inspect the result.
  struct Case {
    const char* what;
    std::function<void(const BoardFolder&)> prepare;  // in the test
    std::function<void()> inChild;                      // in the saver
    bool firstSave = false;  // no file yet: none may be left
  } cases[] = {
      {"folder not writable",
       [](const BoardFolder& f) { chmod(f.path().c_str(), 0555); },
       [] { BecomeUnprivileged(); }},
      {"disk full part way",
       [](const BoardFolder&) {},
       [] {
         // Room for a few lines only: the write fails part way through.
         signal(SIGXFSZ, SIG_IGN);
         // Writing past 100 bytes now fails with EFBIG. If SIGXFSZ were not ignored, it would by
         // default kill the child before the save could remove its partial file.
         rlimit limit{100, 100};
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
      {"no room at all",
       [](const BoardFolder&) {},
       [] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit{0, 0};
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
      {"file made read-only by its owner, the door's user",
       [](const BoardFolder& f) {
         const passwd* nobody = getpwnam("nobody");
         if (nobody == nullptr) return;
         // Folder and file both go to the saver's own user, so the folder's rights would allow a
         // replacement and the missing write bit is what stands against it. Without root the chown
         // calls are normally refused, and the tester's own file becomes read-only instead, to the
         // same effect.
         chown(f.path().c_str(), nobody->pw_uid, nobody->pw_gid);
         chown(f.File("QUIPWALL.INI").c_str(), nobody->pw_uid, nobody->pw_gid);
         chmod(f.File("QUIPWALL.INI").c_str(), 0444);
       },
       [] { BecomeUnprivileged(); }},
      {"file not readable, so its lines cannot be kept",
       [](const BoardFolder& f) {
         // Mode 0200 denies reading to everyone but root, which the child has given up. A save
         // that went on regardless would replace the unread lines with empty ones.
         chmod(f.File("QUIPWALL.INI").c_str(), 0200);
       },
       [] { BecomeUnprivileged(); }},
      {"no room at all for the first save",
       [](const BoardFolder&) {},
       [] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit{0, 0};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       true},
  };
  for (const Case& c : cases) {
    BoardFolder folder;
    if (c.firstSave) {
      const std::string path = folder.path();
      EXPECT_FALSE(SavedInChild([&] {
        c.inChild();
        return SaveWall(path.c_str(), NewEntry("lost", "line"));
      })) << c.what;
      // Not even an empty settings file may remain after a failed first save.
      EXPECT_EQ(folder.Names(), std::vector<std::string>{}) << c.what;
      continue;
    }
    folder.Write("QUIPWALL.INI", before);
    chmod(folder.path().c_str(), 0777);  // the unprivileged saver's way in
    // Runs after the chmod above, so that a case can take the folder's write bit away again.
    c.prepare(folder);
    struct stat old {};
    stat(folder.File("QUIPWALL.INI").c_str(), &old);
    const std::string path = folder.path();
    EXPECT_FALSE(SavedInChild([&] {
      c.inChild();
      return SaveWall(path.c_str(), NewEntry("lost", "line"));
    })) << c.what;
    struct stat after {};
    stat(folder.File("QUIPWALL.INI").c_str(), &after);
    // The same inode means that no new file took the name; a replacement with equal bytes would be
    // noticed too.
    EXPECT_EQ(after.st_ino, old.st_ino) << c.what << ": replaced";
    EXPECT_EQ(after.st_mode, old.st_mode) << c.what;
    EXPECT_EQ(after.st_uid, old.st_uid) << c.what;
    // The mode is changed only after it has been compared. A tester who is not root could not read
    // back a file of mode 0200.
    chmod(folder.File("QUIPWALL.INI").c_str(), 0644);
    EXPECT_EQ(folder.Read("QUIPWALL.INI"), before) << c.what;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"QUIPWALL.INI"})
        << c.what;
  }
}

TEST(FolderWallStore, SaveClearsWhatADeadSaveLeftAndNeverFollowsALink) {
  // The cases pin down one rule: leftovers named with .tmp go, unless somebody holds a lock on
  // them, and neighbours with other endings stay.
  BoardFolder folder, elsewhere;
  elsewhere.Write("victim", "do not touch");
  struct Case {
    const char* what;
    const char* name;
    // Leaves `name` in the folder; returns a descriptor that keeps it locked
    // as a live save does, or -1.
    std::function<int(const std::string& path)> leave;
    bool kept;
  } cases[] = {
      {"half-written file of an older door", ".QUIPWALL.INI.tmp",
       [&](const std::string& path) {
         folder.Write(BaseName(path), "WhoSay1 = half");
         return -1;
       },
       false},
      {"half-written file of a dead save", ".QUIPWALL.INI.tmp.4321.5ca1ab1e",
       [&](const std::string& path) {
         folder.Write(BaseName(path), "WhoSay1 = half");
         return -1;
       },
       false},
      {"link to another file", ".QUIPWALL.INI.tmp",
       [&](const std::string& path) {
         // The save has to remove the link itself. Writing through it would change the victim,
         // which the end of the test checks.
         EXPECT_EQ(symlink(elsewhere.File("victim").c_str(), path.c_str()), 0);
         return -1;
       },
       false},
      // The sysop's own files beside the wall are no save's.
      {"an editor's swap file", ".QUIPWALL.INI.swp",
       [&](const std::string& path) {
         folder.Write(BaseName(path), "WhoSay1 = editing");
         return -1;
       },
       true},
      {"a backup", ".QUIPWALL.INI.bak",
       [&](const std::string& path) {
         folder.Write(BaseName(path), "WhoSay1 = backup");
         return -1;
       },
       true},
      // Another node's save on a file that replaced this one meanwhile.
      {"file of a live save, locked", ".QUIPWALL.INI.tmp.1234.0ddba11",
       [&](const std::string& path) {
         // The lock tells a live save's file from a dead one's, because the system drops a
         // process's locks when it ends.
         folder.Write(BaseName(path), "WhoSay1 = being written");
         return HoldLock(path);
       },
       true},
  };
  for (const Case& c : cases) {
    const std::string left = folder.File(c.name);
    const int held = c.leave(left);
    ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("a", "b"))) << c.what;
    std::vector<std::string> names = {"QUIPWALL.INI"};
    if (c.kept) names.insert(names.begin(), c.name);
    EXPECT_EQ(folder.Names(), names) << c.what;
    // One folder serves all cases, so entries pile up from case to case and only the newest key is
    // checked.
    EXPECT_NE(folder.Read("QUIPWALL.INI").find("WhoSay12 = a\n"),
              std::string::npos);
    if (held >= 0) close(held);
    // Clears the way for the next case, which may use the same name. The unlink finds nothing
    // where the save has already removed the file.
    unlink(left.c_str());
  }
  EXPECT_EQ(elsewhere.Read("victim"), "do not touch");
}

TEST(FolderWallStore, SaveIntoAMissingFolderFails) {
  EXPECT_FALSE(SaveWall("/nonexistent/board", NewEntry("a", "b")));
}

TEST(FolderWallStore, SaveThroughALinkReplacesTheFileItLeadsToAndKeepsTheLink) {
  const Wall shared = NumberedWall("shared");
  struct Case {
    const char* what;
    bool targetThere;
    // Makes the board's QUIPWALL.INI a link into `other`; returns what the
    // link says.
    std::function<std::string(const BoardFolder& board, const BoardFolder& other)>
        link;
  } cases[] = {
      {"relative link", true,
       [](const BoardFolder&, const BoardFolder& other) {
         // A relative link is resolved from the folder that holds it, so this relies on both
         // folders lying side by side under one parent.
         return "../" + BaseName(other.path()) + "/wall.ini";
       }},
      {"absolute link", true,
       [](const BoardFolder&, const BoardFolder& other) {
         return other.File("wall.ini");
       }},
      {"link to a link", true,
       [](const BoardFolder&, const BoardFolder& other) {
         // alias names wall.ini relative to its own folder, so the save has to follow two links to
         // find the file to replace.
         EXPECT_EQ(symlink("wall.ini", other.File("alias").c_str()), 0);
         return other.File("alias");
       }},
      {"link to a file not made yet", false,
       [](const BoardFolder&, const BoardFolder& other) {
         return other.File("wall.ini");
       }},
  };
  for (const Case& c : cases) {
    BoardFolder board, other;
    if (c.targetThere) other.Write("wall.ini", SettingsText(shared, "x"));
    const std::string says = c.link(board, other);
    const std::string link = board.File("QUIPWALL.INI");
    ASSERT_EQ(symlink(says.c_str(), link.c_str()), 0) << c.what;
    // Taken after the links are made, so alias is included and an extra name found later comes
    // from the save.
    const std::vector<std::string> otherNames = other.Names();

    ASSERT_TRUE(SaveWall(board.path().c_str(), NewEntry("via", "the link")))
        << c.what;
    // An unchanged link shows that the new file took the target's name. A rename onto the link
    // itself would have cut this board off from the shared wall.
    EXPECT_EQ(LinkText(link), says) << c.what;
    const Entry added{"via", "the link"};
    // The pause setting "x" survives where a target held it; a file made by the save starts from
    // an empty wall and an empty setting.
    EXPECT_EQ(other.Read("wall.ini"),
              c.targetThere ? SettingsText(Rolled(shared, added), "x")
                            : SettingsText(Rolled(Wall{}, added), ""))
        << c.what;
    EXPECT_EQ(board.Names(), std::vector<std::string>{"QUIPWALL.INI"}) << c.what;
    std::vector<std::string> wantNames = otherNames;
    if (!c.targetThere) wantNames = {"wall.ini"};
    EXPECT_EQ(other.Names(), wantNames) << c.what;
  }
}

TEST(FolderWallStore, SaveRefusesWhatIsNoRegularFileOfItsOwn) {
  struct Case {
    const char* what;
    // An ASSERT inside make leaves only the lambda, so the lstat after the call is what stops the
    // test when nothing was made.
    std::function<void(const BoardFolder& board, const BoardFolder& other)> make;
  } cases[] = {
      {"FIFO",
       [](const BoardFolder& board, const BoardFolder&) {
         ASSERT_EQ(mkfifo(board.File("QUIPWALL.INI").c_str(), 0666), 0);
       }},
      {"link to a device",
       [](const BoardFolder& board, const BoardFolder&) {
         ASSERT_EQ(symlink("/dev/null", board.File("QUIPWALL.INI").c_str()), 0);
       }},
      {"folder",
       [](const BoardFolder& board, const BoardFolder&) {
         ASSERT_EQ(mkdir(board.File("QUIPWALL.INI").c_str(), 0755), 0);
       }},
      {"second name of another board's file",
       [](const BoardFolder& board, const BoardFolder& other) {
         other.Write("QUIPWALL.INI", SettingsText(NumberedWall("other"), "x"));
         // With two names on one inode, a new file under one of them would split the wall: this
         // board would get the new line and the other would keep the old file.
         ASSERT_EQ(link(other.File("QUIPWALL.INI").c_str(),
                        board.File("QUIPWALL.INI").c_str()),
                   0);
       }},
  };
  for (const Case& c : cases) {
    BoardFolder board, other;
    c.make(board, other);
    const std::string path = board.File("QUIPWALL.INI");
    struct stat before {};
    // lstat looks at the link itself and not at the device behind it. Contents are read for
    // regular files only, since reading a FIFO without a writer would block the test.
    ASSERT_EQ(lstat(path.c_str(), &before), 0) << c.what;
    const std::string content =
        S_ISREG(before.st_mode) ? board.Read("QUIPWALL.INI") : "";

    EXPECT_FALSE(SaveWall(board.path().c_str(), NewEntry("a", "b"))) << c.what;
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(after.st_nlink, before.st_nlink) << c.what;
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(board.Read("QUIPWALL.INI"), content) << c.what;
    }
    EXPECT_EQ(board.Names(), std::vector<std::string>{"QUIPWALL.INI"}) << c.what;
  }
}

TEST(FolderWallStore, SaveWaitsForAnotherNodesSaveAndKeepsItsLine) {
  BoardFolder folder;
  folder.Write("QUIPWALL.INI", "");
  const int held = HoldLock(folder.File("QUIPWALL.INI"));
  ASSERT_GE(held, 0);

  // Another node holds the lock while it writes its own line; this node's
  // save must wait, then roll the wall as that node left it.
  std::thread other([&] {
    // The sleep gives the save time to reach the lock. The expected wall does not depend on it:
    // the lock is released only after the line is written, so a late save reads the same file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::string> names(12, ""), texts(12, "");
    names[11] = "Other";
    texts[11] = "was first";
    folder.Write("QUIPWALL.INI", SettingsFile(names, texts, ""));
    flock(held, LOCK_UN);
  });
  const bool saved = SaveWall(folder.path().c_str(), NewEntry("Me", "second"));
  other.join();
  close(held);

  ASSERT_TRUE(saved);
  std::vector<std::string> names(12, ""), texts(12, "");
  // Other's line moves from key 12 to key 11 when Me is added. A save that read the wall before it
  // had the lock would drop that line.
  names[10] = "Other";
  texts[10] = "was first";
  names[11] = "Me";
  texts[11] = "second";
  EXPECT_EQ(folder.Read("QUIPWALL.INI"), SettingsFile(names, texts, ""));
}

TEST(FolderWallStore, SaveStartsAgainOnTheFileThatReplacedTheOneItWaitedFor) {
  struct Case {
    const char* what;
    int replacements;   // saves by other nodes while this one waits
    bool nextHeld;      // each new file locked until the next one comes
    int quietMilliseconds;
    std::chrono::milliseconds apart;
    bool removed = false;  // the file is removed instead, and nothing comes
  } cases[] = {
      // Opened the old file, and got its lock only once it was replaced.
      {"replaced between the open and the lock", 1, false,
       kSaveLockTimeoutMilliseconds, std::chrono::milliseconds(0)},
      // Far longer in all than the quiet time, but each save renews it.
      {"a queue of saves, each completing well within the quiet time", 25,
       true, 2000, std::chrono::milliseconds(100)},
      // As a first save that failed leaves it: a file that was missing is
      // missing again.
      {"removed while it waited", 1, false, kSaveLockTimeoutMilliseconds,
       std::chrono::milliseconds(0), true},
  };
  const Entry mine{"Me", "after the queue"};
  // The queue of 25 replacements is longer than the 8 starts Change allows itself, so it can pass
  // only if Acquire deals with files replaced during its wait.
  for (const Case& c : cases) {
    BoardFolder folder;
    const std::string file = folder.File("QUIPWALL.INI");
    folder.Write("QUIPWALL.INI", SettingsText(NumberedWall("v0-"), "x"));
    int held = HoldLock(file);
    ASSERT_GE(held, 0);

    bool saved = false;
    std::thread saver([&] {
      saved = SaveWall(folder.path().c_str(), NewEntry(mine.name, mine.text),
                       c.quietMilliseconds);
    });
    for (int k = 1; k <= c.replacements; ++k) {
      // Each replacement waits until the saver has the current file open, so it is sure to hit a
      // save that opened the old one.
      if (!WaitForAWaiterOn(file, held)) {
        // A fatal assertion would return while the thread is still joinable, and its destructor
        // would then end the program. Leaving the loop still reaches the join.
        ADD_FAILURE() << c.what << ": nobody waits before save " << k;
        break;
      }
      // In the queue case, 25 sleeps of 100 ms add up to at least 2500 ms, more than the 2000 ms
      // of quiet time.
      std::this_thread::sleep_for(c.apart);
      if (c.removed) {
        EXPECT_EQ(unlink(file.c_str()), 0);
        close(held);
        held = -1;
        break;
      }
      // Another node's save completes: its new file takes the name, and the
      // old file's lock is released.
      const std::string next = folder.File(".next");
      std::string prefix = "v";  // not "v" + ...: a false -Wrestrict at -O3
      prefix += std::to_string(k);
      prefix += '-';
      folder.Write(".next", SettingsText(NumberedWall(prefix), "x"));
      // The next file is locked before it gets the name, so the saver cannot find it free between
      // two steps of the queue.
      const int nextHeld = k < c.replacements || c.nextHeld ? HoldLock(next) : -1;
      // The rename comes before the close, so the saver gets the old lock only when the name
      // already leads elsewhere. In the other order it could save first and have its line
      // overwritten by the rename.
      EXPECT_EQ(rename(next.c_str(), file.c_str()), 0);
      close(held);
      held = nextHeld;
    }
    if (held >= 0) {
      EXPECT_TRUE(WaitForAWaiterOn(file, held)) << c.what << ", the last";
      close(held);
    }
    saver.join();

    EXPECT_TRUE(saved) << c.what;
    // The line must be rolled onto the newest version, v1- or v25-, and not onto v0-, which the
    // saver opened first. After a removal the wall holds the new line alone.
    EXPECT_EQ(folder.Read("QUIPWALL.INI"),
              c.removed ? SettingsText(Rolled(Wall{}, mine), "")
                        : SettingsText(Rolled(NumberedWall("v" + std::to_string(
                                                               c.replacements) + "-"),
                                              mine),
                                       "x"))
        << c.what;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"QUIPWALL.INI"}) << c.what;
  }
}

TEST(FolderWallStore, SaveGivesUpWhenTheLockNeverComes) {
  BoardFolder folder;
  folder.Write("QUIPWALL.INI", "WhoSay12 = held\n");
  // The lock is per open file, so a lock taken in this same process competes
  // with the save just as another node's would.
  const int held = HoldLock(folder.File("QUIPWALL.INI"));
  ASSERT_GE(held, 0);
  // The save gives up after 200 ms. The file could be read and replaced without the lock, and the
  // unchanged content shows that it was not.
  EXPECT_FALSE(SaveWall(folder.path().c_str(), NewEntry("a", "b"), 200));
  close(held);
  EXPECT_EQ(folder.Read("QUIPWALL.INI"), "WhoSay12 = held\n");
}

TEST(FolderWallStore, TheLogGoesBesideTheFileALinkLeadsToOnceTheSaveIsDone) {
  BoardFolder board;
  BoardFolder shared;
  shared.Write("QUIPWALL.INI", SettingsText(NumberedWall(), "x"));
  const std::string target = shared.File("QUIPWALL.INI");
  ASSERT_EQ(symlink(target.c_str(), board.File("QUIPWALL.INI").c_str()), 0);

  ASSERT_TRUE(SaveWall(board.path().c_str(), NewEntry("via", "the link")));
  const std::string log = shared.Read(BoardFolder::kLog);
  // The line starts with the time of the save, which the test cannot know, so that part is checked
  // by length alone. The two dashes stand for the author the board did not name.
  ASSERT_EQ(log.size(), kUtcTimeLength + std::string("\tadd\t-\t-\tvia\tthe link\n").size())
      << log;
  EXPECT_EQ(log.substr(kUtcTimeLength), "\tadd\t-\t-\tvia\tthe link\n");
  // Nothing is logged beside the link: Change opens the log through the folder descriptor of the
  // file it locked.
  EXPECT_EQ(board.Read(BoardFolder::kLog), "<missing>");

  // A save that fails adds nothing: here the file has a second name.
  ASSERT_EQ(link(target.c_str(), shared.File("second.ini").c_str()), 0);
  // Change appends to the log only after Replace has succeeded, so a refused save must leave the
  // log as it was.
  EXPECT_FALSE(SaveWall(board.path().c_str(), NewEntry("not", "saved")));
  EXPECT_EQ(shared.Read(BoardFolder::kLog), log);
}

}  // namespace
