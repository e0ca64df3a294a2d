#include "line/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace std::string_literals;

// The keys `bytes` make on a line of that kind, one word each: the character
// itself for ASCII, <xNN> for a PC character, <sp>, <enter>, <bs>. Bytes that
// make no key leave no word. The decoder drops the key in progress where a
// '|' stands in `bytes` (which is no byte of the line).
std::string Keys(bool utf8, bool telnet, const std::string& bytes) {
  KeyDecoder decoder(utf8, telnet);
  std::string out;
  for (char c : bytes) {
    if (c == '|') {
      decoder.DropKeyInProgress();
      continue;
    }
    const Key key = decoder.Feed(static_cast<unsigned char>(c));
    std::string word;
    switch (key.kind) {
      case Key::kNone:
        continue;
      case Key::kEnter:
        word = "<enter>";
        break;
      case Key::kBackspace:
        word = "<bs>";
        break;
      case Key::kCharacter:
        if (key.character == ' ') {
          word = "<sp>";
        } else if (key.character > 0x20 && key.character < 0x7F) {
          word = std::string(1, static_cast<char>(key.character));
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "<x%02X>", key.character);
          word = hex;
        }
        break;
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

struct Case {
  std::string bytes;
  std::string keys;
};

void Check(bool utf8, bool telnet, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(Keys(utf8, telnet, c->bytes), c->keys)
        << (utf8 ? "UTF-8" : "CP437") << (telnet ? " telnet " : " ")
        << testing::PrintToString(c->bytes);
  }
}

TEST(KeyDecoder, TurnsRawBytesIntoKeys) {
  const Case cases[] = {
      // Printable, both halves of the code page.
      {"ab ~", "a b <sp> ~"},
      {"\x80\xB0\xDB\xFE", "<x80> <xB0> <xDB> <xFE>"},
      // A UTF-8 form typed at a CP437 line is just two PC characters.
      {"\xC3\xA9", "<xC3> <xA9>"},

      // Every way a terminal says Enter is one Enter.
      {"\r", "<enter>"},
      {"\n", "<enter>"},
      {"\r\n", "<enter>"},
      {"\r\0"s, "<enter>"},
      {"\r\r\n\n", "<enter> <enter> <enter>"},
      {"\r\n\r\n", "<enter> <enter>"},
      {"\n\r", "<enter> <enter>"},
      // Only the byte right after the CR is its partner.
      {"\ra\n", "<enter> a <enter>"},
      {"\r\0\0x"s, "<enter> x"},

      {"a\bb\x7F", "a <bs> b <bs>"},

      // Other controls, and 255 even when a board sends it as data, are no
      // key: each would do something to the screen it is echoed to.
      {"\0\x01\x03\x07\x09\x0C\x1A\x1F"s, ""},
      {"\xFF\xFF", ""},
  };
  for (bool telnet : {false, true}) {
    Check(false, telnet, std::begin(cases), std::end(cases));
  }
}

TEST(KeyDecoder, SwallowsWholeEscapeSequences) {
  const Case cases[] = {
      // Arrows, Home, Delete, function keys in their CSI and SS3 forms.
      {"\x1b[A\x1b[D", ""},
      {"\x1b[1;5C", ""},
      {"\x1b[3~\x1b[15~", ""},
      {"\x1bOP\x1bOA", ""},
      {"\x1b[?25h\x1b[2 q", ""},  // private parameters, an intermediate
      {"\x1b[Ax", "x"},
      {"\x1b[@x\x1b[1;2~y", "x y"},  // either end of the final bytes
      {"\x1bOAx", "x"},
      // A pasted line comes between its brackets untouched.
      {"\x1b[200~hi\x1b[201~", "h i"},

      // A lone ESC goes; what follows it is typed (Alt+x is x).
      {"\x1bx", "x"},
      {"\x1b", ""},
      {"\x1b\x1b[A", ""},
      {"\x1b\x7F", "<bs>"},

      // A sequence cut by a control: the control still works, so Enter is
      // never lost to a line that dropped bytes.
      {"\x1b[1;\r", "<enter>"},
      {"\x1bO\r", "<enter>"},
      {"\x1b\r\n", "<enter>"},
      {"\x1b[\b", "<bs>"},
      {"\x1b[\x1b[Bz", "z"},
      // So is a byte no sequence can hold.
      {"\x1b[1\x7F", "<bs>"},
      {"\x1b[\xB0", "<xB0>"},
      {"\x1bO\xDB", "<xDB>"},
  };
  for (bool telnet : {false, true}) {
    Check(false, telnet, std::begin(cases), std::end(cases));
  }
}

TEST(KeyDecoder, ConsumesTelnetCommands) {
  const std::string kAllButOne(KeyDecoder::kSubnegotiationLimit - 1, 'a');
  const Case cases[] = {
      // Negotiation: IAC, the verb and the option, whatever the option is.
      {"\xFF\xFB\x01x", "x"},
      {"\xFF\xFD\x03\xFF\xFE\x22y", "y"},
      {"\xFF\xFC\xFFz", "z"},
      {"\xFF\xFB\rd", "d"},
      // Verbs with no option.
      {"\xFF\xF1x\xFF\xF9y", "x y"},
      {"\xFF\xF6\r", "<enter>"},

      // Subnegotiation, whole, with the 255 inside doubled.
      {"\xFF\xFA\x18\x00xterm\r\n\xFF\xF0x"s, "x"},
      {"\xFF\xFA\x1F\x00\xFF\xFF\x00\x50\xFF\xF0y"s, "y"},  // 255x80
      // A peer that forgets the SE loses the subnegotiation, not the line.
      {"\xFF\xFA\x18junk\xFF\xF1z", "z"},
      // The longest terminal type a peer may send still fits.
      {"\xFF\xFA\x18\x00"s + std::string(40, 't') + "\xFF\xF0x", "x"},

      // One that never ends takes no more than its limit: a caller who
      // typed 255 250 on a line that is not telnet loses only that many keys.
      {"\xFF\xFA"s + kAllButOne + "xy", "y"},
      // An IAC SE at the limit is still swallowed, as a command in data is,
      // and one later ends nothing: what came between was typed.
      {"\xFF\xFA"s + kAllButOne + "\xFF\xF0x", "x"},
      {"\xFF\xFA"s + kAllButOne + "ab\xFF\xF0x", "b x"},
      // A doubled 255 at the limit is never split into an IAC that would
      // take the next key as its verb.
      {"\xFF\xFA"s + kAllButOne.substr(1) + "\xFF\xFFx", "x"},
      {"\xFF\xFA"s + kAllButOne + "\xFF\xFFx", "x"},

      // IAC IAC is the byte 255; the next byte is data, not a verb.
      {"\xFF\xFF\xFB\x01", "<xFB>"},
      {"\xFF\xFF\xF1", "<xF1>"},
      // A byte like any other, then: it cuts a sequence as a PC character does.
      {"\x1b[\xFF\xFFx", "x"},

      // Commands vanish from between the bytes of a key.
      {"\r\xFF\xF1\n", "<enter>"},
      {"\x1b[\xFF\xF1H", ""},
      {"\x1b\xFF\xFB\x01[A", ""},
  };
  Check(false, true, std::begin(cases), std::end(cases));
}

TEST(KeyDecoder, MapsUtf8ToPcCharacters) {
  const Case cases[] = {
      {"ab\r\n\x7F", "a b <enter> <bs>"},
      {"\xC3\xA9", "<x82>"},                // é
      {"\xC3\x87\xC3\xBF", "<x80> <x98>"},  // Ç ÿ
      {"\xE2\x94\x80", "<xC4>"},            // ─
      {"\xE2\x96\x88", "<xDB>"},            // █
      {"\xE2\x96\xA0", "<xFE>"},            // ■
      {"\xCE\xB1\xC3\x9F", "<xE0> <xE1>"},  // α ß

      // What the PC has no byte for is no key.
      {"\xE2\x82\xAC", ""},      // €
      {"\xF0\x9F\x98\x80", ""},  // an emoji
      {"\xE4\xB8\x80z", "z"},
      // The no-break space is CP437 255, and 255 is never a key.
      {"\xC2\xA0", ""},
      // A C1 CSI is no key and starts nothing: the x after it is typed.
      {"\xC2\x9Bx", "x"},
      {"\xC2\x8D", ""},

      // Malformed bytes are no key and take nothing after them with them.
      {"\xC3z", "z"},
      {"\xE2\x94\r", "<enter>"},
      {"\x80\xBFz", "z"},
      {"\xC0\xAF", ""},      // an overlong '/'
      {"\xED\xA0\x80", ""},  // a surrogate
      {"\xC3\xC3\xA9", "<x82>"},
      // Raw PC bytes are not UTF-8.
      {"\xB0\xDB", ""},
      {"\xFF\xFF", ""},

      // Telnet comes off before decoding, so a command can sit inside a
      // character.
      {"\xC3\xFF\xF1\xA9", "<x82>"},
      {"\xE2\xFF\xFB\x01\x94\x80", "<xC4>"},
      // Escape sequences work as on a PC line, and a PC character cuts one.
      {"\x1b[A\x1bOB", ""},
      {"\x1b[\xC3\xA9", "<x82>"},
  };
  Check(true, true, std::begin(cases), std::end(cases));
}

TEST(KeyDecoder, SeesNoTelnetOnALineThatDoesNotSpeakIt) {
  // On a terminal or a pipe, 255 (CP437's no-break space, or a byte that is
  // no UTF-8) is no key and takes nothing after it with it.
  const Case cp437[] = {
      {"\xFFy", "y"},
      {"\xFF\xFB\x01x", "<xFB> x"},
      {"\xFF\xFF\xF1", "<xF1>"},
      {"\xFF\xFA\x18x\xFF\xF0y", "<xFA> x <xF0> y"},
      {"\x1b[\xFFx", "x"},  // and it cuts a sequence as a PC character does
  };
  Check(false, false, std::begin(cp437), std::end(cp437));
  const Case utf8[] = {
      {"\xFFy", "y"},
      {"\xC3\xFF\xA9x", "x"},
      {"\xFF\xFB\x01\xC3\xA9", "<x82>"},
  };
  Check(true, false, std::begin(utf8), std::end(utf8));
}

TEST(KeyDecoder, DropsTheKeyInProgressWhole) {
  // '|' is where the decoder is told to drop the key in progress.
  const Case utf8[] = {
      // A character whose first bytes came before the drop never comes out.
      {"y\xC3|\xA9" "Bob", "y B o b"},
      {"\xE2|\x94\x80" "x", "x"},
      {"\xE2\x94|\x80" "x", "x"},
      {"\xF0\x9F|\x98\x80\xC3\xA9", "<x82>"},
      // Telnet inside it changes nothing.
      {"\xC3|\xFF\xF1\xA9" "x", "x"},
      // A byte that cuts it short is a key of its own, and so is all after.
      {"\xC3|" "x\xC3\xA9", "x <x82>"},
      {"\xE2\x94|\r", "<enter>"},
      // Nothing in progress: nothing is dropped.
      {"a|\xC3\xA9", "a <x82>"},
      {"|\xC3\xA9", "<x82>"},
      // What a sequence swallows stays swallowed; the next key is typed.
      {"\x1b[|Ax", "x"},
      {"\r|\nx", "<enter> x"},
      {"\xFF|\xFB\x01" "x", "x"},
  };
  Check(true, true, std::begin(utf8), std::end(utf8));
  const Case cp437[] = {
      {"y\xC3|\xA9", "y <xC3> <xA9>"},
      {"\x1bO|Px", "x"},
      {"\r|\0x"s, "<enter> x"},
  };
  Check(false, true, std::begin(cp437), std::end(cp437));
}

}  // namespace
