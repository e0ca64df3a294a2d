// `quipwall --import` runs the import's own program: found beside the door's
// program or in its prefix's private folder, with the arguments the door got,
// never one that PATH names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/board_folder.h"
#include "tests/tool_process.h"

namespace {

using namespace std::chrono_literals;

// A stand-in for the import's program: it writes where it was found and
// the arguments it got.
void WriteStandIn(const BoardFolder& folder, const std::string& name) {
  std::filesystem::create_directories(
      std::filesystem::path(folder.File(name)).parent_path());
  folder.Write(name, "#!/bin/sh\necho \"" + name + " $*\" > \"$PWD/ran\"\n");
  chmod(folder.File(name).c_str(), 0755);
}

TEST(ImportProgram, IsFoundBesideTheDoorOrInItsPrivateFolderNeverOnPath) {
  struct Case {
    const char* why;
    std::string program;                // what is run, in the install's root
    std::vector<std::string> standIns;  // relative to the install's root
    std::string ran;                    // what the stand-in wrote; "" none
  } cases[] = {
      {"beside", "bin/quipwall",
       {"bin/quipwall-import", "lib/quipwall/quipwall-import"},
       "bin/quipwall-import --import --web web"},
      {"private folder", "bin/quipwall", {"lib/quipwall/quipwall-import"},
       "lib/quipwall/quipwall-import --import --web web"},
      // Beside the program itself, not beside a link to it.
      {"through a link", "link/quipwall",
       {"bin/quipwall-import", "link/quipwall-import"},
       "bin/quipwall-import --import --web web"},
      // On PATH: never looked at.
      {"missing", "bin/quipwall", {"path/quipwall-import"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder root, door;
    std::filesystem::create_directory(root.File("bin"));
    std::filesystem::copy_file(QUIPWALL_BINARY, root.File("bin/quipwall"));
    std::filesystem::create_directory(root.File("link"));
    std::filesystem::create_symlink(root.File("bin/quipwall"),
                                    root.File("link/quipwall"));
    for (const std::string& name : c.standIns) WriteStandIn(root, name);
    const ToolReport report = RunTool(
        {root.File(c.program), "--import", "--web", "web"}, door.path(), 60s,
        {"PATH=" + root.File("path") + ":/usr/bin:/bin"});
    ASSERT_TRUE(report.finished);
    if (c.ran.empty()) {
      EXPECT_EQ(report.code, 1);
      // /usr/lib/quipwall may hold an installed one: only the line is sure.
      if (access("/usr/lib/quipwall/quipwall-import", X_OK) != 0) {
        EXPECT_EQ(report.output,
                  "quipwall: quipwall-import: cannot be run from beside this "
                  "program or from /usr/lib/quipwall: No such file or "
                  "directory\n");
      }
      EXPECT_EQ(door.Read("ran"), "<missing>");
    } else {
      EXPECT_EQ(report.code, 0) << report.output;
      EXPECT_EQ(door.Read("ran"), c.ran + "\n");
    }
  }
}

}  // namespace
