// `quipwall --check` run in folders broken one way each, as the board's
// user: every fault one line naming the file, status 1; a folder the door
// can use, one summary line and status 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/board_folder.h"
#include "tests/pty_session.h"
#include "tests/settings_text.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

// The ready rows compare this text with the whole of stdout, final newline included, so any change
// to the program's wording has to be made here too.
const std::string kReady =
    "quipwall: QUIPWALL.INI, QUIPWALL.ANS and QUIPWALL.LOG are ready; no QUIPWALL.FTN: the "
    "wall is this board's own\n";
// This is the line expected when the settings carry no ReceiveKind key: NetSettings writes none,
// and the outcome is still reported as outbound.
const std::string kReadyShared =
    "quipwall: QUIPWALL.INI, QUIPWALL.ANS, QUIPWALL.LOG and QUIPWALL.FTN are ready: the wall "
    "is shared with the network; Receive is a BSO outbound (ReceiveKind = outbound)\n";
const std::string kReadySharedFolder =
    "quipwall: QUIPWALL.INI, QUIPWALL.ANS, QUIPWALL.LOG and QUIPWALL.FTN are ready: the wall "
    "is shared with the network; Receive is a plain folder of packets (ReceiveKind = folder)\n";

// The exit status has no field, because the test derives it from errors: empty means 0, anything
// else 1. A row for a fault must therefore fill errors.
struct BrokenFolder {
  const char* label;
  // Run as root on the folder the door's user owns, after it is written.
  std::function<void(const BoardFolder&)> breakIt;
  std::string out;     // the whole of stdout
  // The folder's path differs from run to run, so a row writes it as "$", which the test puts in
  // place of the real path before comparing.
  std::string errors;  // the whole of stderr
};

// ASSERT_TRUE returns from the function it stands in and needs that function to return void. A
// failure here marks the test failed but leaves only Must, so the calling lambda runs on. The
// message is built only on failure. Where calls are joined with &&, the first to fail stops the
// rest, so errno is still that call's.
void Must(bool done, const char* what) { ASSERT_TRUE(done) << what << ": " << strerror(errno); }

// The names cross over: the wall sends into "in" and receives from "out". Nothing here makes those
// folders, so a row that wants them present has to make them itself. The text ends in a newline,
// which lets a row append a further key such as ReceiveKind.
std::string NetSettings(const BoardFolder& f, const std::string& address) {
  return "Address = " + address + "\nUplink = 21:1/100\nArea = QUIPWALL\nSend = " + f.path() +
         "/in\nReceive = " + f.path() + "/out\nOrigin = A board\n";
}

// Each row starts from a fresh folder holding a good settings file and a good screen file, with no
// log and no network file, so breakIt only has to state what differs from that.
const BrokenFolder kFolders[] = {
    // Ready to use.
    {"a door folder as installed", [](const BoardFolder&) {}, kReady, ""},
    {"a log already written",
     [](const BoardFolder& f) { f.Write("QUIPWALL.LOG", ""); }, kReady, ""},
    {"the wall shared through a link into a folder of the door's user",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("shared").c_str(), 0755) == 0, "mkdir");
       Must(rename(f.File("QUIPWALL.INI").c_str(), f.File("shared/QUIPWALL.INI").c_str()) == 0,
            "rename");
       // A relative target is resolved from the folder the link lies in, so this reaches
       // shared/QUIPWALL.INI wherever the test folder was made.
       Must(symlink("shared/QUIPWALL.INI", f.File("QUIPWALL.INI").c_str()) == 0, "symlink");
     },
     kReady, ""},
    {"the network set up",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1"));
     },
     kReadyShared, ""},
    {"the network set up with a plain folder to receive in",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1") + "ReceiveKind = folder\n");
     },
     kReadySharedFolder, ""},
    // What the network keeps beside the wall.
    {"the network's state made read-only",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1"));
       f.Write("QUIPWALL.NET", "");
       // The mode is set after the file is written, since a run without root could not write it
       // afterwards. The owner's bits decide here: 0444 leaves reading allowed and takes away
       // writing alone.
       chmod(f.File("QUIPWALL.NET").c_str(), 0444);
     },
     "", "quipwall: QUIPWALL.NET: this user may not read and write it: Permission denied\n"},
    {"a file where bad packets go",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1"));
       f.Write("QUIPWALL.BAD", "");
     },
     "", "quipwall: QUIPWALL.BAD: is no folder: bad packets cannot be moved aside\n"},
    // What the import reads and writes, as the user the check runs as.
    {"a packet in Receive this user may not read",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0,
            "mkdir");
       // With a plain folder, a packet lying directly in "out" is enough to be looked at. The next
       // row keeps the outbound kind and needs a list that names its packet.
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1") + "ReceiveKind = folder\n");
       f.Write("out/6759a1b2.pkt", "a packet");
       chmod(f.File("out/6759a1b2.pkt").c_str(), 0);
     },
     "",
     "quipwall: $/out/6759a1b2.pkt: this user may not read it, so an import run as this user "
     "cannot: Permission denied\n"},
    {"a packet the wall's list names this user may not read",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0 &&
                mkdir(f.File("out/00010064.pnt").c_str(), 0755) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1"));
       f.Write("out/6759a1b2.pkt", "a packet");
       chmod(f.File("out/6759a1b2.pkt").c_str(), 0);
       // A BSO outbound names its folders and lists in hexadecimal. For 21:1/100.1, net 1 is 0001
       // and node 100 is 0064, giving 00010064.pnt, and point 1 gives 00000001.hlo inside it. Each
       // line of the list names a file, and a leading "^" asks for it to be deleted once sent.
       f.Write("out/00010064.pnt/00000001.hlo", "^" + f.File("out/6759a1b2.pkt") + "\n");
     },
     "",
     "quipwall: $/out/6759a1b2.pkt: this user may not read it, so an import run as this user "
     "cannot: Permission denied\n"},
    {"a bad folder this user may not write",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("in").c_str(), 0755) == 0 && mkdir(f.File("out").c_str(), 0755) == 0 &&
                mkdir(f.File("QUIPWALL.BAD").c_str(), 0555) == 0,
            "mkdir");
       f.Write("QUIPWALL.FTN", NetSettings(f, "21:1/100.1"));
     },
     "",
     "quipwall: QUIPWALL.BAD: is a folder this user may not write: bad packets cannot be moved "
     "aside: Permission denied\n"},
    // The settings file.
    {"no settings file",
     [](const BoardFolder& f) { unlink(f.File("QUIPWALL.INI").c_str()); }, "",
     "quipwall: QUIPWALL.INI: missing: the wall is empty until a caller's line makes it\n"},
    {"a folder for a settings file",
     [](const BoardFolder& f) {
       unlink(f.File("QUIPWALL.INI").c_str());
       // mkdir fails on a name already taken, so the file written for every row has to go first.
       Must(mkdir(f.File("QUIPWALL.INI").c_str(), 0755) == 0, "mkdir");
     },
     "",
     "quipwall: QUIPWALL.INI: is no regular file: the door reads nothing of it and never "
     "saves\n"},
    {"a settings file with a second name",
     [](const BoardFolder& f) {
       // Both names lead to one file, so its link count is 2, with no symbolic link involved.
       Must(link(f.File("QUIPWALL.INI").c_str(), f.File("COPY.INI").c_str()) == 0, "link");
     },
     "",
     "quipwall: QUIPWALL.INI: has more than one name (a hard link): a save refuses to split the "
     "wall\n"},
    {"a settings file made read-only",
     [](const BoardFolder& f) { chmod(f.File("QUIPWALL.INI").c_str(), 0444); }, "",
     "quipwall: QUIPWALL.INI: this user may not write it: Permission denied\n"},
    {"a settings file no one may read or write",
     [](const BoardFolder& f) { chmod(f.File("QUIPWALL.INI").c_str(), 0); }, "",
     "quipwall: QUIPWALL.INI: this user may not read it: Permission denied\n"
     "quipwall: QUIPWALL.INI: this user may not write it: Permission denied\n"},
    {"the wall linked into a folder the door's user may not write",
     [](const BoardFolder& f) {
       Must(mkdir(f.File("shared").c_str(), 0755) == 0, "mkdir");
       Must(rename(f.File("QUIPWALL.INI").c_str(), f.File("shared/QUIPWALL.INI").c_str()) == 0,
            "rename");
       Must(symlink("shared/QUIPWALL.INI", f.File("QUIPWALL.INI").c_str()) == 0, "symlink");
       // The folder is closed last, because a run without root could not move the file into it
       // afterwards. Only "shared" is closed and the board's folder stays as it was, yet a line
       // about the log is expected too: the log is looked for beside the file the link leads to.
       chmod(f.File("shared").c_str(), 0555);
     },
     "",
     "quipwall: QUIPWALL.INI: lies in a folder this user may not write: a save cannot replace "
     "it: Permission denied\n"
     "quipwall: QUIPWALL.LOG: missing, and this user may not make it in its folder: Permission "
     "denied\n"},
    // The screen file.
    {"no screen file",
     [](const BoardFolder& f) { unlink(f.File("QUIPWALL.ANS").c_str()); }, "",
     "quipwall: QUIPWALL.ANS: missing: the wall is drawn on a blank screen\n"},
    {"a FIFO for a screen file, never opened",
     [](const BoardFolder& f) {
       unlink(f.File("QUIPWALL.ANS").c_str());
       // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
       // check that opened it would hang and fail on report.finished instead of printing its line.
       Must(mkfifo(f.File("QUIPWALL.ANS").c_str(), 0644) == 0, "mkfifo");
     },
     "", "quipwall: QUIPWALL.ANS: is no regular file: the wall is drawn on a blank screen\n"},
    {"a screen file the door's user may not read",
     [](const BoardFolder& f) { chmod(f.File("QUIPWALL.ANS").c_str(), 0200); }, "",
     "quipwall: QUIPWALL.ANS: this user may not read it: Permission denied\n"},
    // The log.
    {"a log that is a link",
     [](const BoardFolder& f) {
       // The target exists and is an ordinary file, so the link itself is the only thing left to
       // complain of.
       f.Write("elsewhere.log", "");
       Must(symlink("elsewhere.log", f.File("QUIPWALL.LOG").c_str()) == 0, "symlink");
     },
     "", "quipwall: QUIPWALL.LOG: is a link: the log is never written through one\n"},
    {"a folder for a log",
     [](const BoardFolder& f) { Must(mkdir(f.File("QUIPWALL.LOG").c_str(), 0755) == 0, "mkdir"); },
     "", "quipwall: QUIPWALL.LOG: is no regular file: nothing is logged\n"},
    {"a log made read-only",
     [](const BoardFolder& f) {
       f.Write("QUIPWALL.LOG", "");
       chmod(f.File("QUIPWALL.LOG").c_str(), 0444);
     },
     "", "quipwall: QUIPWALL.LOG: this user may not write it: Permission denied\n"},
    {"a door folder closed to writing",
     [](const BoardFolder& f) { chmod(f.path().c_str(), 0555); }, "",
     "quipwall: QUIPWALL.INI: lies in a folder this user may not write: a save cannot replace "
     "it: Permission denied\n"
     "quipwall: QUIPWALL.LOG: missing, and this user may not make it in its folder: Permission "
     "denied\n"},
};

// The door's user: nobody when the tests run as root, who may do anything.
void HandToTheDoorsUser(const BoardFolder& folder) {
  // Without root the files already belong to the user running the tests, and the mode bits bind
  // that user as they are.
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The iterator does not yield the top folder, hence the separate chown below, and it does not go
  // through links to folders. lchown changes a link itself, while its target in the folder is
  // reached as an entry of its own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(chown(folder.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
}

ExitReport Check(const BoardFolder& folder) {
  SessionOptions options;
  options.folder = folder.path();
  options.environment = LocaleEnvironment(kPlainLocale);
  options.line = Line::kPipe;
  options.captureStderr = true;
  // This must go by the same test as HandToTheDoorsUser, so that the program runs as the owner of
  // the files. Root would pass over the mode bits, and the rows about permissions would find no
  // fault.
  options.unprivileged = geteuid() == 0;
  options.arguments = {"--check"};
  PtySession session(options);
  return session.Wait(kRunTimeout);
}

TEST(Check, SaysWhatIsWrongWithTheDoorsFolderALineEach) {
  for (const BrokenFolder& c : kFolders) {
    SCOPED_TRACE(c.label);
    BoardFolder folder;
    folder.WriteSettings(SettingsText(NumberedWall(), "x"));
    folder.WriteScreen("\x1b[2J\xDB screen \xDB\r\n");
    c.breakIt(folder);
    // Ownership changes only after breakIt, so that whatever the row added is handed over as well.
    HandToTheDoorsUser(folder);
    const ExitReport report = Check(folder);
    // A run that did not finish ends the whole test, leaving later rows untried; the EXPECT checks
    // below let the loop go on.
    ASSERT_TRUE(report.finished) << report.output << report.errors;
    EXPECT_EQ(report.code, c.errors.empty() ? 0 : 1);
    EXPECT_EQ(report.output, c.out);
    // The folder's own path, where a line names a file in it, as "$".
    std::string errors = report.errors;
    // Each pass replaces one occurrence, turning <folder>/out/6759a1b2.pkt into
    // $/out/6759a1b2.pkt, and the loop ends when find returns npos.
    for (std::size_t at; (at = errors.find(folder.path())) != std::string::npos;) {
      errors.replace(at, folder.path().size(), "$");
    }
    EXPECT_EQ(errors, c.errors);
  }
}

// The network's own file is checked by its own rules, each fault one line;
// the words are its own, the file and the key are named first.
TEST(Check, NamesEachFaultOfTheNetworksSettings) {
  const struct {
    const char* label;
    std::string address;
    bool folders;  // Send and Receive made
    // Only the beginning of each line is held to, in the order the lines are printed.
    std::vector<std::string> starts;
  } cases[] = {
      {"no FTN address", "21:1", true, {"quipwall: QUIPWALL.FTN: Address: '21:1'"}},
      {"neither folder there",
       "21:1/100.1",
       false,
       {"quipwall: QUIPWALL.FTN: Send: ", "quipwall: QUIPWALL.FTN: Receive: "}},
      // A wrong key hides no fault of another.
      {"no FTN address and neither folder there",
       "21:1",
       false,
       {"quipwall: QUIPWALL.FTN: Address: '21:1'", "quipwall: QUIPWALL.FTN: Send: ",
        "quipwall: QUIPWALL.FTN: Receive: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BoardFolder folder;
    folder.WriteSettings(SettingsText(NumberedWall(), "x"));
    folder.WriteScreen("screen\r\n");
    folder.Write("QUIPWALL.FTN", NetSettings(folder, c.address));
    if (c.folders) {
      Must(mkdir(folder.File("in").c_str(), 0755) == 0 && mkdir(folder.File("out").c_str(), 0755) == 0,
           "mkdir");
    }
    HandToTheDoorsUser(folder);
    const ExitReport report = Check(folder);
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.code, 1);
    EXPECT_EQ(report.output, "");
    std::vector<std::string> lines;
    // For "a\nb\n" this takes "a" from 0, "b" from 2, then stops at 4, so the final newline adds
    // no empty line. A last line without a newline gives npos; substr then cuts at the end of the
    // text, and start is set to the size to stop the loop.
    for (std::size_t start = 0; start < report.errors.size();) {
      const std::size_t end = report.errors.find('\n', start);
      lines.push_back(report.errors.substr(start, end - start));
      start = end == std::string::npos ? report.errors.size() : end + 1;
    }
    // The counts must agree before the loop below uses one index for both lists; a surplus line
    // fails here as well.
    ASSERT_EQ(lines.size(), c.starts.size()) << report.errors;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means the line begins with the expected text.
      EXPECT_EQ(lines[n].rfind(c.starts[n], 0), 0u) << lines[n];
    }
  }
}

}  // namespace
