// Two boards of one FTN network on 127.0.0.1, Debian's binkd and crashmail
// on each, board A's tosser told to pack its wall's mail (a PACKER left on
// the point, as a sysop may): A's wall takes the ZIP bundle its tosser
// leaves, and so does an import run as the tosser's user when the mail is
// that user's alone (mode 0600, as hpt makes its packets).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/post_recording_store.h"
#include "tests/board_folder.h"
#include "tests/ftn_network.h"
#include "tests/settings_text.h"
#include "tests/tool_process.h"
#include "tests/wall_fixture.h"

namespace {

using namespace std::chrono_literals;

// How long one program's step may take on a loaded machine before the run
// counts as stuck: a hang guard, never what is checked.
constexpr auto kStep = std::chrono::seconds(60);

// crashmail's own ZIP packer, as its example configuration has it.
const char* const kZipPacker =
    "\"ZIP\" \"/usr/bin/zip -j %a %f\" \"/usr/bin/unzip -j %a\" \"PK\"";

constexpr uid_t kDoorUser = 4201;  // the board's, whose doors save lines
constexpr uid_t kTosser = 4202;    // the tosser's
constexpr gid_t kGroup = 4200;     // both of them in it

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class BundledBoards : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FtnToolsInstalled()) {
      GTEST_SKIP() << "binkd and crashmail are not installed (apt-get install binkd "
                      "crashmail): the two-board network is not tried";
    }
    if (access("/usr/bin/zip", X_OK) != 0) {
      GTEST_SKIP() << "zip is not installed (apt-get install zip): crashmail packs no bundle";
    }
    a_.Link(b_, Triggers::kByHand, kZipPacker);
    b_.Link(a_);
    for (FtnBoard* board : {&a_, &b_}) {
      Write(board->Door() + "/" + BoardFolder::kSettings, SettingsText(Wall{}, "x"));
      Write(board->Door() + "/" + BoardFolder::kScreen, ScreenArt() + kScreenTrailer);
      Write(board->Door() + "/QUIPWALL.FTN", board->NetSettingsText());
      ASSERT_TRUE(board->StartMailer());
    }
  }

  // A caller's line on B's wall, recorded as the door records it and posted
  // by B's import, carried to A and tossed there: A's wall has mail.
  void PostFromB(const Entry& entry) {
    const std::string door = b_.Door();
    FolderWallStore files(door.c_str());
    PostRecordingStore store(files);
    WallEntry line{};
    std::strcpy(line.name, entry.name.c_str());
    std::strcpy(line.text, entry.text.c_str());
    ASSERT_EQ(store.Add(line, {}).error, 0);
    const ToolReport posted = RunTool({QUIPWALL_BINARY, "--import"}, b_.Door(), kStep);
    ASSERT_EQ(posted.code, 0) << posted.output;
    b_.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(b_.FloFor(100)); }, kStep))
        << "B's tosser exported nothing for A";
    b_.Poll();
    ASSERT_TRUE(
        WaitUntil([&] { return !FilesEndingIn(a_.Inbound(), ".pkt").empty(); }, kStep))
        << "the mailer carried nothing to A";
    a_.Toss();
    ASSERT_TRUE(WaitUntil([&] { return Exists(a_.WallFlo()); }, kStep))
        << "A's tosser left nothing for its wall";
  }

  // The files A's tosser listed for its wall.
  std::vector<std::string> Listed() const {
    std::vector<std::string> files;
    std::ifstream list(a_.WallFlo());
    for (std::string line; std::getline(list, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '-')) {
        line.erase(0, 1);
      }
      if (!line.empty()) files.push_back(line);
    }
    return files;
  }

  Wall WallOfA() const {
    return ParseWall(ReadWholeFile(a_.Door() + "/" + BoardFolder::kSettings));
  }

  FtnBoard a_{"A", 100};
  FtnBoard b_{"B", 101};
};

// Bottom row first: the wall's newest lines, oldest of them first.
Wall WallEndingIn(const Entry& newest) {
  Wall wall{};
  wall[11] = newest;
  return wall;
}

TEST_F(BundledBoards, TheWallTakesTheBundleItsTosserPacks) {
  const Entry entry{"zipper", "packed by the tosser"};
  PostFromB(entry);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> listed = Listed();
  ASSERT_FALSE(listed.empty()) << ReadWholeFile(a_.WallFlo());
  for (const std::string& file : listed) {
    EXPECT_EQ(ReadWholeFile(file).substr(0, 2), "PK") << file << " is no ZIP bundle";
  }
  const ToolReport report = RunTool({QUIPWALL_BINARY, "--import"}, a_.Door(), kStep);
  EXPECT_EQ(report.code, 0) << report.output;
  EXPECT_EQ(report.output,
            "quipwall: import: 0 lines posted, 1 packets read, 1 lines added, 0 seen "
            "before, 0 refused, 0 bad\n");
  EXPECT_EQ(WallOfA(), WallEndingIn(entry));
  for (const std::string& file : listed) {
    EXPECT_FALSE(Exists(file)) << "read and left: " << file;
  }
}

TEST_F(BundledBoards, AnImportAsTheTossersUserTakesMailThatUserAloneMayRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand the mail to another user";
  if (FindProgram("setpriv").empty()) GTEST_SKIP() << "needs setpriv (util-linux)";
  const Entry entry{"private", "the tosser's alone"};
  PostFromB(entry);
  ASSERT_FALSE(HasFatalFailure());
  // The tosser's spool its own, its mail for the wall readable by it alone;
  // the wall's folder the door user's, setgid to their one group.
  for (const auto& file : std::filesystem::recursive_directory_iterator(a_.Outbound())) {
    ASSERT_EQ(lchown(file.path().c_str(), kTosser, kGroup), 0) << file.path();
    if (file.is_directory()) chmod(file.path().c_str(), 02775);
  }
  ASSERT_EQ(chown(a_.Outbound().c_str(), kTosser, kGroup), 0);
  ASSERT_EQ(chmod(a_.Outbound().c_str(), 02775), 0);
  for (const std::string& file : Listed()) ASSERT_EQ(chmod(file.c_str(), 0600), 0) << file;
  ASSERT_EQ(chmod(a_.WallFlo().c_str(), 0600), 0);
  for (const char* name : {"QUIPWALL.INI", "QUIPWALL.ANS", "QUIPWALL.FTN"}) {
    const std::string path = a_.Door() + "/" + name;
    ASSERT_EQ(chown(path.c_str(), kDoorUser, kGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  }
  ASSERT_EQ(chown(a_.Door().c_str(), kDoorUser, kGroup), 0);
  ASSERT_EQ(chmod(a_.Door().c_str(), 02775), 0);
  ASSERT_EQ(chmod(a_.Root().c_str(), 0755), 0);

  const std::vector<std::string> listed = Listed();
  const ToolReport report = RunTool(
      {FindProgram("setpriv"), "--reuid=" + std::to_string(kTosser),
       "--regid=" + std::to_string(kGroup), "--clear-groups", "--", "/bin/sh", "-c",
       "umask 077; exec \"$0\" --import", QUIPWALL_BINARY},
      a_.Door(), kStep);
  EXPECT_EQ(report.code, 0) << report.output;
  EXPECT_EQ(WallOfA(), WallEndingIn(entry));
  for (const std::string& file : listed) EXPECT_FALSE(Exists(file)) << file;
  // What it wrote on the wall is the group's to write.
  for (const char* name : {"QUIPWALL.INI", "QUIPWALL.LOG", "QUIPWALL.NET", "QUIPWALL.SEEN"}) {
    struct stat st {};
    ASSERT_EQ(stat((a_.Door() + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_gid, kGroup) << name;
    EXPECT_EQ(st.st_mode & 0060, 0060u) << name;
  }
}

}  // namespace
