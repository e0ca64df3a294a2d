/*
 * Saves lines through PostRecordingStore into board folders and checks what is left there: the
 * line on the wall, a record only where QUIPWALL.FTN stands beside the settings file, and a
 * message on stderr when the record cannot be made. Records are read back from file names and
 * compared by handle and text, since their tags vary with the clock and the process.
 */
#include "net/post_recording_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_test_support.h"
#include "net/post_record.h"

namespace {

WallEntry EntryOf(const char* name, const char* text) {
  WallEntry entry{};
  std::strcpy(entry.name, name);
  std::strcpy(entry.text, text);
  return entry;
}

// The records in `folder`, by their lines.
std::vector<std::string> RecordsIn(const BoardFolder& folder) {
  std::vector<std::string> lines;
  for (const std::string& name : folder.Names()) {
    PostRecord record{};
    if (ReadPostRecordName(name.c_str(), record)) {
      lines.push_back(std::string(record.entry.name) + " " + record.entry.text);
    }
  }
  return lines;
}

TEST(PostRecordingStore, ASaveRecordsItsPostBesideTheWallAndTouchesNothingElse) {
  struct Case {
    const char* why;
    bool settings;  // QUIPWALL.FTN beside the wall
    bool linked;    // the door's QUIPWALL.INI a link to another board's
    std::vector<std::string> records;
  } cases[] = {
      {"no network", false, false, {}},
      {"on the network", true, false, {"neo wake up"}},
      // The wall's folder is the one the link leads to.
      {"a shared wall", true, true, {"neo wake up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BoardFolder wall, door;
    wall.WriteSettings(SettingsText(NumberedWall(), "0"));
    if (c.settings) wall.Write("QUIPWALL.FTN", "anything: the door never reads it");
    // In the linked case the store is opened on the folder of the link, yet the record must turn
    // up in `wall`, where the link leads.
    const BoardFolder& doorFolder = c.linked ? door : wall;
    if (c.linked) {
      ASSERT_EQ(symlink(wall.File("QUIPWALL.INI").c_str(),
                        door.File("QUIPWALL.INI").c_str()),
                0);
    }
    FolderWallStore files(doorFolder.path().c_str());
    PostRecordingStore store(files);
    testing::internal::CaptureStderr();
    ASSERT_EQ(store.Add(EntryOf("neo", "wake up"), {}).error, 0);
    // A missing QUIPWALL.FTN is no fault, so the first case must be silent too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ParseWall(wall.ReadSettings()),
              Rolled(NumberedWall(), Entry{"neo", "wake up"}));
    EXPECT_EQ(RecordsIn(wall), c.records);
    // None of the network's own files: the door neither reads nor makes
    // them.
    std::vector<std::string> names = wall.Names();
    // Record names hold the save time and pid and cannot be listed beforehand; rfind from 0
    // matches the prefix at the start only.
    std::erase_if(names, [](const std::string& name) {
      return name.rfind(kPostRecordPrefix, 0) == 0;
    });
    const std::vector<std::string> expected =
        c.settings ? std::vector<std::string>{"QUIPWALL.FTN", "QUIPWALL.INI"}
                   : std::vector<std::string>{"QUIPWALL.INI"};
    EXPECT_EQ(names, expected);
  }
}

TEST(PostRecordingStore, ARecordThatCannotBeMadeLeavesTheLineSavedAndSaysSo) {
  NetBoard board;
  // A handle longer than a row holds has no record's name.
  const WallEntry entry = EntryOf("abcdefghijklm", "too long to post");
  testing::internal::CaptureStderr();
  // The record's fault goes to stderr alone; the save's own result stays 0.
  ASSERT_EQ(board.store.Add(entry, {}).error, 0);
  // The four dots are the prefix's own last dot and the "..." that stands for a name
  // FormatPostRecordName refused.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quipwall: .QUIPWALL.POST....: cannot be made: the line is saved, "
            "not posted: File name too long\n");
  EXPECT_EQ(board.wall()[11], (Entry{"abcdefghijklm", "too long to post"}));
  EXPECT_EQ(RecordsIn(board.folder), std::vector<std::string>{});
}

}  // namespace
