/*
 * Exercises `SaveWall` on real files: a typical test lays down a settings file, saves one line and
 * compares the resulting bytes, often with the folder's names as well. Expected files mostly come
 * from `SettingsFile`, after the test has rolled the names and texts by hand as `RollWall` would.
 * Calls go through the overload without an author, so a test sees only whether the save succeeded.
 * Saves that need lost privileges or a file-size limit run in a forked child, and another node's
 * lock is played by a second open of the folder in the same process.
 */
#include "wall/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/board_folder.h"
#include "tests/settings_text.h"

namespace {

WallEntry NewEntry(const std::string& name, const std::string& text) {
  // The entry starts zeroed and each copy stops one byte short of its field, so an overlong name
  // or text is cut and still terminated.
  WallEntry entry{};
  std::strncpy(entry.name, name.c_str(), sizeof entry.name - 1);
  std::strncpy(entry.text, text.c_str(), sizeof entry.text - 1);
  return entry;
}

// A settings file as the save writes it, for twelve names and texts.
std::string SettingsFile(const std::vector<std::string>& names,
                         const std::vector<std::string>& texts,
                         const std::string& pause) {
  // Both vectors must hold at least twelve elements, as they are indexed without a check; element
  // 0 becomes key 1 and element 11 becomes key 12.
  Wall wall;
  for (int n = 0; n < 12; ++n) wall[n] = {names[n], texts[n]};
  return SettingsText(wall, pause);
}

// Runs `save` in a child process, so that it can give up privileges or take
// a file-size limit without touching the test itself; true when it saved.
bool SavedInChild(const std::function<bool()>& save) {
  const pid_t child = fork();
  // `_exit` ends the child at once, without running the exit handlers or flushing the output
  // buffers it inherited from the test process.
  if (child == 0) _exit(save() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status to trust, so it counts as not saved, like any
  // status other than 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives up root, as a door run by an ordinary user would be.
void BecomeUnprivileged() {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  // The group has to go first: once the user is no longer root, the process may not change its
  // group.
  if (setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
}

// The expected file is spelled out instead of built with `SettingsFile`, so a mistake in that
// helper cannot hide one in the save. Values such as "%d%n%s" would change or crash the output if
// they were ever used as a format.
TEST(SettingsFile, SaveWritesTheRolledWallByteForByte) {
  BoardFolder folder;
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

// A key that is not found reads as empty, so each case rolls twelve empty entries and ends with
// Ann alone at key 12. The comment in the third case disappears because the save writes the file
// anew from the wall, and no junk line has one of the wall's keys in front of a " = ".
TEST(SettingsFile, SaveCompletesAFileWithMissingKeys) {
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
  for (const Case& c : cases) {
    BoardFolder folder;
    if (c.before) folder.Write("QUIPWALL.INI", c.before);
    ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("Ann", "first!")))
        << c.what;
    EXPECT_EQ(folder.Read("QUIPWALL.INI"), SettingsFile(names, texts, ""))
        << c.what;
  }
}

TEST(SettingsFile, SaveCutsOverlongValuesAsTheLoadDoes) {
  std::vector<std::string> names(12, "n"), texts(12, "t");
  // The long values sit in entry 2, since entry 1 is dropped by the roll and would prove nothing.
  // After the save they are entry 1, cut from 40 to 12 and from 70 to 35 characters, while the
  // pause setting goes from 20 to 10.
  names[1] = std::string(40, 'N');
  texts[1] = std::string(70, 'T');
  BoardFolder folder;
  folder.Write("QUIPWALL.INI",
               SettingsFile(names, texts, "twenty characters!!!"));

  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("New", "line")));

  std::vector<std::string> rolledNames(names.begin() + 1, names.end());
  std::vector<std::string> rolledTexts(texts.begin() + 1, texts.end());
  rolledNames[0] = std::string(12, 'N');
  rolledTexts[0] = std::string(35, 'T');
  rolledNames.push_back("New");
  rolledTexts.push_back("line");
  EXPECT_EQ(folder.Read("QUIPWALL.INI"),
            SettingsFile(rolledNames, rolledTexts, "twenty cha"));
}

TEST(SettingsFile, TwoSavesInARowKeepBothInOrder) {
  std::vector<std::string> names, texts;
  for (int n = 1; n <= 12; ++n) {
    names.push_back("name" + std::to_string(n));
    texts.push_back("text" + std::to_string(n));
  }
  BoardFolder folder;
  folder.Write("QUIPWALL.INI", SettingsFile(names, texts, "0"));

  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("A", "from A")));
  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("B", "from B")));

  // Each save drops one entry, so name3 ends at key 1 and name12 at key 10, with A at 11 and B at
  // 12. That holds only if the second save starts from the file the first one wrote.
  std::vector<std::string> wantNames(names.begin() + 2, names.end());
  std::vector<std::string> wantTexts(texts.begin() + 2, texts.end());
  wantNames.insert(wantNames.end(), {"A", "B"});
  wantTexts.insert(wantTexts.end(), {"from A", "from B"});
  EXPECT_EQ(folder.Read("QUIPWALL.INI"),
            SettingsFile(wantNames, wantTexts, "0"));
}

TEST(SettingsFile, SaveKeepsThePermissionsOfTheFileItReplaces) {
  BoardFolder folder;
  folder.Write("QUIPWALL.INI", "");
  // Under the common umask of 022 a new file would get 0644, so 0640 shows that the mode was
  // carried over from the old file.
  chmod(folder.File("QUIPWALL.INI").c_str(), 0640);
  ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("a", "b")));
  struct stat replaced {};
  stat(folder.File("QUIPWALL.INI").c_str(), &replaced);
  EXPECT_EQ(replaced.st_mode & 07777, 0640u);

  // A first file gets what any new file gets: 0666 less the umask.
  BoardFolder fresh;
  // 0666 less 027 is 0640. The umask belongs to the whole process, so it is put back before the
  // assertion, which could otherwise leave the test with it still changed.
  const mode_t old = umask(027);
  const bool saved = SaveWall(fresh.path().c_str(), NewEntry("a", "b"));
  umask(old);
  ASSERT_TRUE(saved);
  struct stat created {};
  stat(fresh.File("QUIPWALL.INI").c_str(), &created);
  EXPECT_EQ(created.st_mode & 07777, 0640u);
}

// `prepare` runs in the test process and changes the disk; `inChild` runs after the fork, so its
// lost privileges and limits end with the child. The permission cases give up root because root is
// not held back by mode bits.
TEST(SettingsFile, FailedSaveLeavesTheOldFileExactlyAsItWas) {
  const std::string before =
      SettingsFile(std::vector<std::string>(12, "keep"),
                   std::vector<std::string>(12, "me"), "");
  struct Case {
    const char* what;
    std::function<void(const BoardFolder&)> prepare;  // in the test
    std::function<void()> inChild;                      // in the saver
  } cases[] = {
      {"folder not writable",
       [](const BoardFolder& f) { chmod(f.path().c_str(), 0555); },
       [] { BecomeUnprivileged(); }},
      {"disk full part way",
       [](const BoardFolder&) {},
       [] {
         // Room for a few lines only: the write fails part way through.
         signal(SIGXFSZ, SIG_IGN);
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
      {"file not readable, so its lines cannot be kept",
       [](const BoardFolder& f) {
         // The folder stays writable here, so the file could be replaced; the save must still
         // fail, or the lines it cannot read would be lost.
         chmod(f.File("QUIPWALL.INI").c_str(), 0200);
       },
       [] { BecomeUnprivileged(); }},
  };
  for (const Case& c : cases) {
    BoardFolder folder;
    folder.Write("QUIPWALL.INI", before);
    chmod(folder.path().c_str(), 0777);  // the unprivileged saver's way in
    // This comes after the chmod to 0777, so that the first case can take write permission away
    // again.
    c.prepare(folder);
    const std::string path = folder.path();
    EXPECT_FALSE(SavedInChild([&] {
      c.inChild();
      return SaveWall(path.c_str(), NewEntry("lost", "line"));
    })) << c.what;
    // The last case left the file unreadable for its owner, and the comparison below has to read
    // it.
    chmod(folder.File("QUIPWALL.INI").c_str(), 0644);
    EXPECT_EQ(folder.Read("QUIPWALL.INI"), before) << c.what;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"QUIPWALL.INI"})
        << c.what;
  }
}

// The cases share one folder: the first save finds no settings file, the second finds the one the
// first wrote. Writing through the leftover link would put the wall into "victim", which is
// compared once both saves are done.
TEST(SettingsFile, SaveClearsWhatADeadSaveLeftAndNeverFollowsALink) {
  BoardFolder folder, elsewhere;
  elsewhere.Write("victim", "do not touch");
  struct Case {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"half-written file",
       [&] { folder.Write(".QUIPWALL.INI.tmp", "WhoSay1 = half"); }},
      {"link to another file", [&] {
         ASSERT_EQ(symlink(elsewhere.File("victim").c_str(),
                           folder.File(".QUIPWALL.INI.tmp").c_str()),
                   0);
       }},
  };
  for (const Case& c : cases) {
    c.leave();
    ASSERT_TRUE(SaveWall(folder.path().c_str(), NewEntry("a", "b"))) << c.what;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"QUIPWALL.INI"})
        << c.what;
    EXPECT_NE(folder.Read("QUIPWALL.INI").find("WhoSay12 = a\n"),
              std::string::npos);
  }
  EXPECT_EQ(elsewhere.Read("victim"), "do not touch");
}

// A missing file is made by the save, but a missing folder is not: there is nothing to lock.
TEST(SettingsFile, SaveIntoAMissingFolderFails) {
  EXPECT_FALSE(SaveWall("/nonexistent/board", NewEntry("a", "b")));
}

TEST(SettingsFile, SaveWaitsForAnotherNodesSaveAndKeepsItsLine) {
  BoardFolder folder;
  // The lock is taken on the folder, not on the settings file, which each save replaces.
  const int held = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // Another node holds the lock while it writes its own line; this node's
  // save must wait, then roll the wall as that node left it.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::string> names(12, ""), texts(12, "");
    names[11] = "Other";
    texts[11] = "was first";
    folder.Write("QUIPWALL.INI", SettingsFile(names, texts, ""));
    // Unlocking comes after the write, so the waiting save cannot read the wall before Other's
    // line is in it. The 200 milliseconds stay far below the default timeout of 5000.
    flock(held, LOCK_UN);
  });
  const bool saved = SaveWall(folder.path().c_str(), NewEntry("Me", "second"));
  // The thread uses `held`, so it is joined before the close; it is also joined before the
  // assertion, because leaving the test with a joinable thread would end the program.
  other.join();
  close(held);

  ASSERT_TRUE(saved);
  std::vector<std::string> names(12, ""), texts(12, "");
  names[10] = "Other";
  texts[10] = "was first";
  names[11] = "Me";
  texts[11] = "second";
  EXPECT_EQ(folder.Read("QUIPWALL.INI"), SettingsFile(names, texts, ""));
}

TEST(SettingsFile, SaveGivesUpWhenTheLockNeverComes) {
  BoardFolder folder;
  // One line is enough: a completed save would write out every key, so the unchanged text shows
  // that nothing was written.
  folder.Write("QUIPWALL.INI", "WhoSay12 = held\n");
  const int held = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The lock is per open folder, so a second open in this same process
  // competes for it just as another node would.
  EXPECT_FALSE(SaveWall(folder.path().c_str(), NewEntry("a", "b"), 200));
  close(held);
  EXPECT_EQ(folder.Read("QUIPWALL.INI"), "WhoSay12 = held\n");
}

}  // namespace
