/*
 * Checks the parser on text held in memory, and the whole reader through real files and
 * descriptors. The ParseDoor32 tests touch no file; the Door32FileTest ones write a text into a
 * scratch folder and hand its path to ReadDoor32File. Each test loops over a table of labelled
 * cases, and the label shows in a failed check of the loop. Many texts are kStdio cut short,
 * extended or with lines swapped, so a change to its shape reaches several tests.
 */
#include "board/door32_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/door32_text.h"

namespace {

const std::string kStdio = Door32Text("0", "-1", "45");

TEST(ParseDoor32, TakesWhatBoardsWriteAndRefusesWhatIsNoDoor32) {
  using K = Door32Error::Kind;
  const struct {
    const char* label;
    std::string text;
    K kind;
    int line;            // of the fault
    long long commType;  // when read
    long long handle;
    long long minutes;
  } cases[] = {
      {"stdio", kStdio, K::kNone, 0, 0, -1, 45},
      {"socket", Door32Text("2", "7", "60"), K::kNone, 0, 2, 7, 60},
      {"CR LF", Door32Text("2", "5", "12", "\r\n"), K::kNone, 0, 2, 5, 12},
      {"blank twelfth line", kStdio + "\n", K::kNone, 0, 0, -1, 45},
      {"blank twelfth line, CR LF", Door32Text("0", "0", "3", "\r\n") + "\r\n",
       K::kNone, 0, 0, 0, 3},
      {"no end on line 11", kStdio.substr(0, kStdio.size() - 1), K::kNone, 0, 0,
       -1, 45},
      {"blanks around numbers", Door32Text(" 2\t", " 6 ", " 30 "), K::kNone, 0,
       2, 6, 30},
      {"no time left", Door32Text("0", "0", "0"), K::kNone, 0, 0, 0, 0},
      {"empty", "", K::kTooFewLines, 0, 0, 0, 0},
      {"ten lines", kStdio.substr(0, kStdio.rfind('3')), K::kTooFewLines, 0, 0,
       0, 0},
      {"a line of text", "hello\n", K::kTooFewLines, 0, 0, 0, 0},
      {"CR only line ends", Door32Text("0", "0", "5", "\r"), K::kTooFewLines, 0,
       0, 0, 0},
      {"twelfth line not blank", kStdio + "extra\n", K::kExtraLine, 12, 0, 0,
       0},
      {"two blank lines after", kStdio + "\n\n", K::kExtraLine, 13, 0, 0, 0},
      {"comm type not a number", Door32Text("telnet", "7", "60"),
       K::kNotANumber, 1, 0, 0, 0},
      {"handle empty", Door32Text("2", "", "60"), K::kNotANumber, 2, 0, 0, 0},
      {"minutes with a unit", Door32Text("0", "0", "60m"), K::kNotANumber, 9, 0,
       0, 0},
      {"minutes past any clock", Door32Text("0", "0", "9999999999999999999"),
       K::kNotANumber, 9, 0, 0, 0},
      {"a minus alone", Door32Text("-", "0", "5"), K::kNotANumber, 1, 0, 0, 0},
      {"negative minutes", Door32Text("0", "0", "-5"), K::kNegativeTime, 9, 0,
       0, 0},
      {"serial", Door32Text("1", "1", "60"), K::kSerial, 1, 0, 0, 0},
      {"unknown comm type", Door32Text("3", "7", "60"), K::kUnknownComm, 1, 0,
       0, 0},
      {"negative comm type", Door32Text("-1", "7", "60"), K::kUnknownComm, 1, 0,
       0, 0},
  };
  for (const auto& c : cases) {
    Door32 door;
    // The default comm type is 0, which is also a valid result, so only a value no file yields
    // shows that a failed parse wrote nothing here.
    door.commType = -99;  // must be left alone on a fault
    const Door32Error error = ParseDoor32(c.text.data(), c.text.size(), door);
    EXPECT_EQ(error.kind, c.kind) << c.label;
    EXPECT_EQ(error.line, c.line) << c.label;
    if (c.kind != K::kNone) {
      EXPECT_EQ(door.commType, -99) << c.label;
      continue;
    }
    EXPECT_EQ(door.commType, c.commType) << c.label;
    EXPECT_EQ(door.handle, c.handle) << c.label;
    EXPECT_EQ(door.minutesLeft, c.minutes) << c.label;
  }
}

// A scratch folder for drop files, removed with them.
class Door32FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
              "/door32-test.XXXXXX";
    // mkdtemp writes the unique name over the X's in folder_ itself, so later paths built from it
    // lead to the new folder.
    ASSERT_NE(mkdtemp(folder_.data()), nullptr);
  }
  // rmdir removes only an empty folder, so the file and the subfolder go first. Tests that made
  // neither just get errors that are ignored.
  void TearDown() override {
    unlink((folder_ + "/door32.sys").c_str());
    rmdir((folder_ + "/sub").c_str());
    rmdir(folder_.c_str());
  }
  // Every call writes the same door32.sys, so a later one replaces the text of an earlier one;
  // O_TRUNC keeps no tail of a longer text.
  std::string Write(const std::string& text) {
    const std::string path = folder_ + "/door32.sys";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
  }
  std::string folder_;
};

TEST_F(Door32FileTest, AcceptsOnlyASocketOrNoneForCommTypeTwo) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // dup takes the lowest free number, which is free again after the close, so the reader's own
  // open is likely to get it. Were the drop file still open during the handle check, this case
  // would see a descriptor that is no socket instead of one that is not open.
  const int closed = dup(pipeFds[0]);
  close(closed);

  using K = Door32Error::Kind;
  const struct {
    const char* label;
    std::string handle;
    K kind;
    long long commType;  // served as, when served
  } cases[] = {
      {"a socket", std::to_string(sockets[1]), K::kNone, Door32::kSocket},
      // No socket named, as some boards write for stdio doors: stdin and
      // stdout, as comm type 0.
      {"none", "-1", K::kNone, Door32::kStdio},
      {"none, another way", "-4", K::kNone, Door32::kStdio},
      {"a pipe", std::to_string(pipeFds[0]), K::kHandleNotSocket, 0},
      {"a closed descriptor", std::to_string(closed), K::kHandleNotOpen, 0},
      {"past any descriptor", "99999999999", K::kHandleNotOpen, 0},
  };
  for (const auto& c : cases) {
    Door32 door;
    // The path string from Write is a temporary that lives until the end of this full statement,
    // long enough for the call.
    const Door32Error error =
        ReadDoor32File(Write(Door32Text("2", c.handle, "60")).c_str(), door);
    EXPECT_EQ(error.kind, c.kind) << c.label;
    if (!error) {
      EXPECT_EQ(door.commType, c.commType) << c.label;
      // The handle stays as the file gave it, even when a negative one turns comm type 2 into 0:
      // "-4" is served as stdio with handle -4.
      EXPECT_EQ(door.handle, std::stoll(c.handle)) << c.label;
    }
  }
  // On standard I/O the handle is never looked at.
  Door32 door;
  EXPECT_FALSE(ReadDoor32File(Write(Door32Text("0", "-1", "5")).c_str(), door));

  for (int fd : {sockets[0], sockets[1], pipeFds[0], pipeFds[1]}) close(fd);
}

TEST_F(Door32FileTest, TellsAFileThatCannotBeReadFromOneThatIsWrong) {
  ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0755), 0);
  // Longer than the limit by the whole of kStdio; the case below that fits pads to exactly
  // kDoor32MaxBytes, and its blanks count as a blank twelfth line.
  const std::string padded = kStdio + std::string(kDoor32MaxBytes, ' ');
  using K = Door32Error::Kind;
  const struct {
    const char* label;
    std::string path;
    K kind;
    int errnum;
  } cases[] = {
      {"missing", folder_ + "/none.sys", K::kUnreadable, ENOENT},
      {"a folder", folder_ + "/sub", K::kNotAFile, 0},
      {"a device", "/dev/null", K::kNotAFile, 0},
      {"just within the size",
       Write(kStdio + std::string(kDoor32MaxBytes - kStdio.size(), ' ')),
       K::kNone, 0},
  };
  for (const auto& c : cases) {
    Door32 door;
    const Door32Error error = ReadDoor32File(c.path.c_str(), door);
    EXPECT_EQ(error.kind, c.kind) << c.label;
    EXPECT_EQ(error.errnum, c.errnum) << c.label;
  }
  Door32 door;
  // Must come after the loop: this Write overwrites the file that the "just within the size" case
  // reads.
  EXPECT_EQ(ReadDoor32File(Write(padded).c_str(), door).kind, K::kTooLong);
}

// The drop file of kStdio with lines 6, 7 and 11 as given.
std::string WithNames(const std::string& realName, const std::string& alias,
                      const std::string& node) {
  std::string text;
  int number = 0;
  // Relies on the final LF of kStdio: without it find would return npos, end + 1 would wrap to 0
  // and the loop would never finish.
  for (std::size_t start = 0; start < kStdio.size(); ++number) {
    const std::size_t end = kStdio.find('\n', start);
    const std::string line = kStdio.substr(start, end - start);
    text += (number == 5 ? realName : number == 6 ? alias : number == 10 ? node : line) + "\n";
    start = end + 1;
  }
  return text;
}

TEST(ParseDoor32, KeepsTheNamesAndTheNodeCleanedForTheLog) {
  // Five past kNameLimit, so the parser has to cut it to the 40 below.
  const std::string fortyFive(45, 'n');
  const std::string forty(40, 'n');
  // Byte 0xFE is kept in a name while 0xFF is dropped. The literal "\x7F" stands apart from "al"
  // because a hex escape would take the following 'a' as another digit.
  const struct {
    const char* label;
    std::string text;
    const char* realName;
    const char* alias;
    long long node;
    const char* boardUser;
  } cases[] = {
      {"as boards write them", kStdio, "Jane Q. Caller", "jq\xFE", 3, "jq\xFE"},
      {"no alias: the real name", WithNames("Jane", " \t", "12"), "Jane", "",
       12, "Jane"},
      {"neither", WithNames("", "", "1"), "", "", 1, ""},
      {"blanks around, controls and tabs inside dropped",
       WithNames(" Ja\tne\x1b[2J ", "\x7F" "al\x01ias\xFF ", " 4 "), "Jane",
       "alias", 4, "alias"},
      // Escape sequences go whole, as a caller's keys do: no printable tail
      // of one is left in the log, and blanks next to one count as around.
      {"colour changes dropped whole",
       WithNames("Jane\x1b[0m", "baduser\x1b[1;31mred", "5"), "Jane",
       "baduserred", 5, "baduserred"},
      {"blanks around a sequence", WithNames("\x1b[H Jane \x1bOA", "", "6"),
       "Jane", "", 6, "Jane"},
      {"a long name cut", WithNames(fortyFive, "", "7"),
       forty.c_str(), "", 7, forty.c_str()},
      {"a node that is no number", WithNames("Jane", "jq", "node 3"), "Jane",
       "jq", -1, "jq"},
      {"a negative node", WithNames("Jane", "jq", "-2"), "Jane", "jq", -1, "jq"},
  };
  for (const auto& c : cases) {
    Door32 door;
    ASSERT_FALSE(ParseDoor32(c.text.data(), c.text.size(), door)) << c.label;
    // Made a std::string so that the text is compared; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(door.realName), c.realName) << c.label;
    EXPECT_EQ(std::string(door.alias), c.alias) << c.label;
    EXPECT_EQ(door.node, c.node) << c.label;
    EXPECT_EQ(std::string(BoardUser(door)), c.boardUser) << c.label;
  }
}

}  // namespace
