/*
 * Writes settings files into a BoardFolder and runs ReadNetSettings and CheckNetSettings on them.
 * Faults are gathered through Collect and compared word for word and in order, so rewording a
 * message or reordering the checks in net_settings.cpp fails here. One test reads a full file, one
 * runs a table of faulty and minimal files, and one follows the folder checks as the folders come
 * into being.
 */
#include "net/net_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/board_folder.h"

namespace {

// `line` points into a buffer that lives only during the report, so it is kept as a string of its
// own.
void Collect(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Ends its lines with CR LF and names every key but ReceiveKind, whose default is tested with it.
const std::string kGood =
    "; the wall's point of board 21:1/100\r\n"
    "Address = 21:1/100.1\r\n"
    "Uplink = 21:1/100\r\n"
    "Area = QUIPWALL\r\n"
    "Password = WALLPW\r\n"
    "Send = in\r\n"
    "Receive = outb\r\n"
    "Origin = The Wall BBS\r\n"
    "Refuse = 21:1/666 21:5/*\r\n";

TEST(NetSettings, ReadsEveryKey) {
  BoardFolder folder;
  folder.Write("QUIPWALL.FTN", kGood);
  NetSettings s;
  std::vector<std::string> faults;
  ASSERT_EQ(ReadNetSettings(folder.path().c_str(), s, Collect, &faults),
            0);
  EXPECT_TRUE(faults.empty());
  EXPECT_TRUE(s.address == (FtnAddress{21, 1, 100, 1}));
  // An address written without a point reads as point 0.
  EXPECT_TRUE(s.uplink == (FtnAddress{21, 1, 100, 0}));
  EXPECT_STREQ(s.area, "QUIPWALL");
  EXPECT_STREQ(s.password, "WALLPW");
  EXPECT_STREQ(s.send, "in");
  EXPECT_STREQ(s.receive, "outb");
  // Unsaid, Receive is the tosser's BSO outbound.
  EXPECT_EQ(s.receiveKind, ReceiveKind::kOutbound);
  EXPECT_STREQ(s.origin, "The Wall BBS");
  ASSERT_EQ(s.refuseCount, 2);
  EXPECT_TRUE(Matches(s.refuse[1], FtnAddress{21, 5, 7, 0}));
}

TEST(NetSettings, NamesEachFault) {
  // Holds just the required keys. A case that puts a wrong line before it makes the line in here
  // the duplicate, hence the second fault "is given twice".
  const std::string minimal =
      "Address = 21:1/100.1\nUplink = 21:1/100\nArea = QUIPWALL\n"
      "Send = in\nReceive = outb\nOrigin = The Wall\n";
  struct Case {
    const char* why;
    std::string file;
    std::vector<std::string> faults;
  } cases[] = {
      // LF alone, no password, no refusals: right.
      {"minimal", minimal, {}},
      // Values that are wrong.
      {"address",
       "Address = 21:1\n" + minimal,
       {"QUIPWALL.FTN: Address: '21:1' is no FTN address",
        "QUIPWALL.FTN: Address: is given twice"}},
      {"password",
       minimal + "Password = TOOLONGPW\n",
       {"QUIPWALL.FTN: Password: 'TOOLONGPW' is longer than 8 characters"}},
      {"receive kind", minimal + "ReceiveKind = Folder\n", {}},
      {"receive kind wrong",
       minimal + "ReceiveKind = inbound\n",
       {"QUIPWALL.FTN: ReceiveKind: 'inbound' is neither 'outbound' (the "
        "tosser's BSO outbound) nor 'folder' (a plain folder of packets)"}},
      {"refuse",
       minimal + "Refuse = 21:1/666 nonsense\n",
       {"QUIPWALL.FTN: Refuse: 'nonsense' is no FTN address or net"}},
      {"area",
       "Area = TWO WORDS\n" + minimal,
       {"QUIPWALL.FTN: Area: 'TWO WORDS' is no echo tag (1 to 60 characters, "
        "no spaces)",
        "QUIPWALL.FTN: Area: is given twice"}},
      // Keys missing or unknown, lines of no form.
      {"missing",
       "Address = 21:1/100.1\n",
       {"QUIPWALL.FTN: Uplink: is missing", "QUIPWALL.FTN: Area: is missing",
        "QUIPWALL.FTN: Send: is missing", "QUIPWALL.FTN: Receive: is missing",
        "QUIPWALL.FTN: Origin: is missing"}},
      {"unknown",
       minimal + "Adress = 21:1/100\njunk\n",
       {"QUIPWALL.FTN: Adress: is no key of this file",
        "QUIPWALL.FTN: 'junk' is no 'Key = Value' line"}},
      {"too long",
       minimal + std::string(20000, ';'),
       {"QUIPWALL.FTN: is longer than 16384 bytes"}},
  };
  // The "too long" case adds only semicolons, a comment if it were parsed, so its length alone can
  // be at fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder folder;
    folder.Write("QUIPWALL.FTN", c.file);
    NetSettings s;
    std::vector<std::string> faults;
    const int got =
        ReadNetSettings(folder.path().c_str(), s, Collect, &faults);
    // An empty list of faults in the table also stands for the return value 0.
    EXPECT_EQ(got, c.faults.empty() ? 0 : kNetSettingsWrong);
    EXPECT_EQ(faults, c.faults);
    // The file says "Folder" with a capital, so this also shows that the word's case is ignored.
    if (std::string(c.why) == "receive kind") {
      EXPECT_EQ(s.receiveKind, ReceiveKind::kFolder);
    }
  }
}

TEST(NetSettings, CheckLooksAtTheFolders) {
  BoardFolder folder;
  NetSettings s;
  // Starts as true so that the check below proves the call cleared it.
  bool present = true;
  std::vector<std::string> faults;
  EXPECT_EQ(CheckNetSettings(folder.path().c_str(), present, s, Collect, &faults),
            0);
  EXPECT_FALSE(present);

  folder.Write("QUIPWALL.FTN", kGood);
  // Only Receive's folder exists at first, which leaves Send's as the single fault.
  ASSERT_EQ(mkdir(folder.File("outb").c_str(), 0755), 0);
  EXPECT_EQ(CheckNetSettings(folder.path().c_str(), present, s, Collect, &faults),
            1);
  EXPECT_TRUE(present);
  EXPECT_EQ(faults,
            std::vector<std::string>{"QUIPWALL.FTN: Send: 'in' is no folder"});
  ASSERT_EQ(mkdir(folder.File("in").c_str(), 0755), 0);
  // Collect appends, so without this the earlier fault would still be in the list.
  faults.clear();
  EXPECT_EQ(CheckNetSettings(folder.path().c_str(), present, s, Collect, &faults),
            0);
  EXPECT_TRUE(faults.empty());
}

}  // namespace
