// The import run as the tosser's user while callers' doors run as the
// board's, the two in one group: the tosser's packets made 0600 by their
// owner are read by an import run as that owner, and what the import writes
// on the wall keeps the wall's group and mode, so the door, and an import
// run as the door's user, go on writing it. Users and groups by number
// alone: no account is made.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "tests/board_folder.h"
#include "tests/tool_process.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t kDoorUser = 4201;  // the board's, whose doors save lines
constexpr uid_t kTosser = 4202;    // the tosser's, hpt's say
constexpr gid_t kGroup = 4200;     // both of them in it

const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

// Runs quipwall with `arguments` in `folder` as `user` of the group, with
// `umask` (hpt's user may have any).
ToolReport RunAs(uid_t user, const std::string& folder,
                 const std::vector<std::string>& arguments,
                 const char* umask = "077") {
  std::vector<std::string> argv = {
      FindProgram("setpriv"), "--reuid=" + std::to_string(user),
      "--regid=" + std::to_string(kGroup), "--clear-groups", "--",
      "/bin/sh", "-c", std::string("umask ") + umask + "; exec \"$0\" \"$@\"",
      QUIPWALL_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunTool(argv, folder, 60s);
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

void Own(const std::string& path, uid_t user, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), user, kGroup), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST(NetPermissions, AnImportAsTheTossersUserKeepsTheWallsGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as two other users";
  if (FindProgram("setpriv").empty()) GTEST_SKIP() << "needs setpriv (util-linux)";
  BoardFolder root;
  Own(root.path(), 0, 0755);
  const std::string door = root.File("door"), in = root.File("in"),
                    outb = root.File("outb");
  // The wall's folder, setgid, the door user's; the tosser's two folders.
  ASSERT_EQ(mkdir(door.c_str(), 0775), 0);
  Own(door, kDoorUser, 02775);
  for (const std::string& folder : {in, outb}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    Own(folder, kTosser, 02775);
  }
  root.Write("door/QUIPWALL.INI", SettingsText(NumberedWall(), "0"));
  Own(door + "/QUIPWALL.INI", kDoorUser, 0664);
  root.Write("door/QUIPWALL.FTN",
             "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
             "Password = WALLPW\nSend = " + in + "\nReceive = " + outb +
                 "\nReceiveKind = folder\nOrigin = Test\n");
  Own(door + "/QUIPWALL.FTN", kDoorUser, 0644);
  // The tosser's packet, its own alone, as hpt makes them.
  const auto arrive = [&](const std::string& name, int serial) {
    root.Write("outb/" + name,
               PacketBytes(kUplink, kWall, "WALLPW",
                           {EchoFrom("21:1/101", serial, "ann", "line " + name)}));
    Own(outb + "/" + name, kTosser, 0600);
  };
  arrive("a.pkt", 1);

  // As the tosser's user: the packet read, every file of the wall the
  // group's to write.
  ToolReport report = RunAs(kTosser, door, {"--import"});
  ASSERT_TRUE(report.finished);
  EXPECT_EQ(report.code, 0) << report.output;
  EXPECT_EQ(ParseWall(root.Read("door/QUIPWALL.INI"))[11], (Entry{"ann", "line a.pkt"}));
  EXPECT_EQ(root.Read("outb/a.pkt"), "<missing>");
  for (const char* name : {"QUIPWALL.INI", "QUIPWALL.NET", "QUIPWALL.SEEN", "QUIPWALL.LOG"}) {
    const struct stat st = StatOf(door + "/" + name);
    EXPECT_EQ(st.st_gid, kGroup) << name;
    EXPECT_EQ(st.st_mode & 0060, 0060u) << name << ": " << std::oct << st.st_mode;
  }
  EXPECT_EQ(StatOf(door + "/QUIPWALL.INI").st_mode & 07777, 0664u);

  // As the door's user, a sysop's change and an import after it: the files
  // the tosser's user wrote are the group's.
  report = RunAs(kDoorUser, door, {"--remove", "1"}, "022");
  EXPECT_EQ(report.code, 0) << report.output;
  report = RunAs(kDoorUser, door, {"--import"}, "022");
  EXPECT_EQ(report.code, 0) << report.output;

  // A packet of the tosser's own alone: the door's user cannot read it, and
  // its --check says so; the tosser's reads it.
  arrive("b.pkt", 2);
  report = RunAs(kDoorUser, door, {"--import"}, "022");
  EXPECT_EQ(report.code, 1);
  EXPECT_NE(report.output.find(outb + "/b.pkt: cannot be read; left for the next time: "
                               "Permission denied"),
            std::string::npos)
      << report.output;
  report = RunAs(kDoorUser, door, {"--check"}, "022");
  EXPECT_EQ(report.code, 1);
  EXPECT_NE(report.output.find(outb + "/b.pkt: this user may not read it"), std::string::npos)
      << report.output;
  report = RunAs(kTosser, door, {"--check"});
  EXPECT_EQ(report.code, 1) << "QUIPWALL.ANS is missing";
  EXPECT_EQ(report.output.find("b.pkt"), std::string::npos) << report.output;
  report = RunAs(kTosser, door, {"--import"});
  EXPECT_EQ(report.code, 0) << report.output;
  EXPECT_EQ(ParseWall(root.Read("door/QUIPWALL.INI"))[11], (Entry{"ann", "line b.pkt"}));
}

}  // namespace
