/*
 * Tests ZIP bundles through the whole import and the recognition of mail by magic and by name. The
 * first test writes each bundle into a new board's folder, runs ImportNetLines, and compares the
 * status, the counts, stderr and where the bundle ended up. The second calls MailKindOf and
 * IsMailFileName directly on short tables.
 */
#include "net/bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "net/net_test_support.h"
#include "net/outbound.h"

namespace {

constexpr long long kNow = 1798085106 + 60;  // a minute after the dates
const FtnAddress kUplink{21, 1, 100, 0};
const FtnAddress kWall{21, 1, 100, 1};

// A packet from the uplink with a single echo message. The defaults make one the wall accepts; a
// test changes the password or the address to have it refused or passed over, and gives each
// message its own serial.
std::string One(const std::string& from, int serial,
                const char* password = "WALLPW",
                const FtnAddress& to = kWall) {
  return PacketBytes(kUplink, to, password,
                     {EchoFrom("21:1/101", serial, from, "zipped " + from)});
}

// `zip` with the 32-bit field at `offset` of every header that starts
// with `magic` set to `value`.
std::string Patched(std::string zip, const char* magic, std::size_t offset,
                    std::uint32_t value) {
  for (std::size_t at = zip.find(magic); at != std::string::npos;
       at = zip.find(magic, at + 4)) {
    // Lowest byte first, as ZIP stores numbers: 40 becomes 28 00 00 00 in hex. All four bytes are
    // written even where the field is shorter: 1 at offset 8 of a directory entry sets the
    // encryption bit and also zeroes the two-byte method behind the flags.
    for (int i = 0; i < 4; ++i) {
      zip[at + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
  }
  return zip;
}

TEST(Bundle, EachKindOfBundleAsItShouldBe) {
  const std::string a = One("a", 1), b = One("b", 2);
  // Cut by 30 bytes further down, this loses the 22-byte record that ends a ZIP, without which
  // minizip finds no directory.
  const std::string two = ZipBytes({{"a.pkt", a}, {"b.pkt", b}});
  std::vector<std::pair<std::string, std::string>> many;
  // Runs up to the limit itself, which makes 65 members, one too many.
  for (int i = 0; i <= kBundleMemberLimit; ++i) {
    many.push_back({"m" + std::to_string(i) + ".pkt", One("m", 10 + i)});
  }
  // The data of its first member damaged, its entries whole.
  std::string damaged = ZipBytes({{"a.pkt", a + std::string(4000, 'x')}});
  // A local header takes 30 bytes and the name a.pkt 5, so the flipped bytes, 60 to 89, lie past
  // both.
  for (std::size_t i = 60; i < 90; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  // `status` is what the import returns, `added` the lines taken and `bad` the files set aside.
  // The member that claims 40 bytes has both of its headers patched so that they agree: Open lets
  // it pass, and the damage shows only as it is read.
  struct Case {
    const char* why;
    std::string bundle;
    int status, added, bad;
    bool left;                  // still where it was
    std::string reason = "";    // on stderr, for one set aside
    long long changed = 0;      // when it last changed; 0: long ago
  } cases[] = {
      {"one packet", ZipBytes({{"a.pkt", a}}), 0, 1, 0, false},
      {"two packets", two, 0, 2, 0, false},
      // A bad member: the good one's line taken, the bundle set aside, why
      // named; another board's fault, as a bad packet is.
      {"a member with a wrong password",
       ZipBytes({{"a.pkt", a}, {"b.pkt", One("b", 2, "NOPE")}}), 0, 1, 1, false,
       "its member b.pkt: wrong packet password"},
      {"a member for another address too",
       ZipBytes({{"a.pkt", a}, {"b.pkt", One("b", 2, "WALLPW", {21, 1, 100, 2})}}),
       0, 1, 1, false, "a ZIP bundle that holds packets for another address too"},
      {"every member for another address",
       ZipBytes({{"b.pkt", One("b", 2, "WALLPW", {21, 1, 100, 2})}}), 0, 0, 0,
       true},
      {"no member", ZipBytes({}), 1, 0, 1, false,
       "a ZIP bundle that cannot be opened"},
      {"a member that is no packet", ZipBytes({{"readme.txt", "hello"}}), 0, 0, 1,
       false, "its member readme.txt: not a Type 2 or 2+ packet, nor a bundle"},
      // Bounds, and what no import can read: the board's own to mend.
      {"more members than a bundle may hold", ZipBytes(many), 1, 0, 1, false,
       "a ZIP bundle of over 64 members"},
      {"a bomb", ZipBytes({{"big.pkt", a + std::string(kPacketSizeLimit, '\0')}}),
       1, 0, 1, false, "a ZIP bundle that unpacks to over 8 MB"},
      {"a member that says it is smaller than it unpacks",
       Patched(Patched(ZipBytes({{"a.pkt", a}}), "PK\1\2", 24, 40), "PK\3\4", 22,
               40),
       1, 0, 1, false, "its member a.pkt: a member of the ZIP bundle is damaged"},
      {"a damaged member", damaged, 1, 0, 1, false,
       "its member a.pkt: a member of the ZIP bundle is damaged"},
      {"an encrypted member", Patched(ZipBytes({{"a.pkt", a}}), "PK\1\2", 8, 1), 1,
       0, 1, false, "a ZIP bundle with an encrypted member"},
      // Cut short: still being written while it changed of late.
      {"cut short", two.substr(0, two.size() - 30), 1, 0, 1, false,
       "a ZIP bundle that cannot be opened"},
      {"still being written", two.substr(0, two.size() - 30), 0, 0, 0, true, "",
       kNow - 60},
  };
  // A new board for each case keeps the lines and moved files of one from affecting the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NetBoard board;
    const std::string name = "outb/12345678.sa0";
    board.folder.Write(name, c.bundle);
    // Set after the write, which would itself renew the time.
    if (c.changed != 0) {
      ASSERT_TRUE(SetChanged(board.folder.File(name), c.changed));
    }
    testing::internal::CaptureStderr();
    ImportSummary s;
    EXPECT_EQ(ImportNetLines(board.store, board.folder.path().c_str(), kNow, s),
              c.status);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.added, c.added);
    EXPECT_EQ(s.bad, c.bad);
    EXPECT_EQ(board.folder.Read(name) != "<missing>", c.left);
    // The whole of stderr is compared, so a refused bundle must give exactly one message, and its
    // bytes must arrive in the bad folder unchanged. A bundle taken or left in place must give
    // none.
    if (c.bad > 0) {
      EXPECT_EQ(errors, "quipwall: " + board.folder.File(name) + ": " + c.reason +
                            "; moved to QUIPWALL.BAD/12345678.sa0\n");
      EXPECT_EQ(board.folder.Read("QUIPWALL.BAD/12345678.sa0"), c.bundle);
    } else {
      EXPECT_EQ(errors, "");
    }
  }
}

TEST(Bundle, IsKnownByItsMagicAndItsName) {
  const std::string packet = PacketBytes(kUplink, kWall, "", {});
  // A head needs a full packet header to win over ARC: 1A 01 followed by the rest of a packet is a
  // packet, while the four bytes of the next case are too few and count as ARC with method 8.
  struct Kind {
    std::string head;
    MailKind kind;
    const char* name;
  } kinds[] = {
      {"PK\3\4", MailKind::kZip, ""},
      {"PK\5\6", MailKind::kZip, ""},
      {packet, MailKind::kPacket, ""},
      // A packet whose first node is 26: read as one, not as an ARC.
      {"\x1a\x01" + packet.substr(2), MailKind::kPacket, ""},
      {"\x1a\x08xx", MailKind::kArchive, "ARC"},
      {"\x60\xea", MailKind::kArchive, "ARJ"},
      {"!\x05-lh5-", MailKind::kArchive, "LHA"},
      {"Rar!\x1a\x07\x00", MailKind::kArchive, "RAR"},
      {std::string("7z\xbc\xaf\x27\x1c", 6), MailKind::kArchive, "7z"},
      {"hello", MailKind::kPacket, ""},
  };
  for (const Kind& k : kinds) {
    // Starts as null, so the comparison with "" also proves that the name is set for kinds that
    // have none.
    const char* name = nullptr;
    EXPECT_EQ(MailKindOf(reinterpret_cast<const unsigned char*>(k.head.data()),
                         k.head.size(), name),
              k.kind)
        << k.name;
    EXPECT_STREQ(name, k.name);
  }
  // The bundle names accepted here end in two letters of a weekday and one more character, in
  // either case: .sa lacks the last and .xy0 the weekday. Refusing x.pkt.bad keeps a file that
  // SetAside marked in place from being read again.
  struct Name {
    const char* name;
    bool mail;
  } names[] = {
      {"6759a1b2.pkt", true}, {"0000fe01.su0", true}, {"0000FE01.MO9", true},
      {"0000fe01.frz", true}, {"0000fe01.sa", false}, {"0000fe01.xy0", false},
      {"nodelist.z12", false}, {"00010064.flo", false}, {"x.pkt.bad", false},
  };
  for (const Name& n : names) EXPECT_EQ(IsMailFileName(n.name), n.mail) << n.name;
}

}  // namespace
