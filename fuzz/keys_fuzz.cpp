// Whatever a line sends, in every mode (CP437 or UTF-8, telnet or not): the
// decoder makes exactly the keys a plain reading of the whole input makes
// (below, written apart from the decoder and with none of its states), the
// editor's line stays within its limit and holds only characters that are
// safe to store and show, and no input leaves the decoder stuck so that
// Enter no longer gets through, not even with the key in progress dropped
// part way.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "line/key_decoder.h"
#include "line/line_editor.h"
#include "text/cp437.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsPrintable(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

using Bytes = std::vector<unsigned char>;

// --- The reference: one pass per layer over the whole input, looking ahead
// as far as it needs. Whatever is still unfinished at the end makes nothing.

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: an option follows
constexpr unsigned char kEsc = 0x1B;

// Where data goes on after the subnegotiation whose first byte after IAC SB
// is at `start`. At most the limit's worth of bytes are its own; a command
// other than IAC SE, or the limit falling on an IAC, leaves that IAC to be
// read as one in data.
std::size_t AfterSubnegotiation(const Bytes& in, std::size_t start) {
  const std::size_t limit = KeyDecoder::kSubnegotiationLimit;
  std::size_t taken = 0;
  std::size_t i = start;
  while (i < in.size() && taken < limit) {
    if (in[i] != kIac) {
      ++i;
      ++taken;
      continue;
    }
    if (taken + 1 == limit) return i;
    if (i + 1 == in.size()) return in.size();
    if (in[i + 1] == kSe) return i + 2;
    if (in[i + 1] != kIac) return i;
    i += 2;  // a doubled 255
    taken += 2;
  }
  return i;
}

// The caller's data with every telnet command taken out.
Bytes TelnetData(const Bytes& in) {
  Bytes data;
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != kIac) {
      data.push_back(in[i++]);
    } else if (i + 1 == in.size()) {
      break;
    } else if (in[i + 1] == kIac) {
      data.push_back(kIac);
      i += 2;
    } else if (in[i + 1] >= kWill) {
      i += 3;  // the option, whatever byte it is
    } else if (in[i + 1] == kSb) {
      i = AfterSubnegotiation(in, i + 2);
    } else {
      i += 2;
    }
  }
  return data;
}

// Well-formed UTF-8 as the Unicode standard tabulates it: each lead byte
// with its sequence's length and the range its second byte must fall in;
// every later byte is 80 to BF.
struct Utf8Form {
  unsigned char firstLead, lastLead;
  int length;
  unsigned char lowestSecond, highestSecond;
};
constexpr Utf8Form kUtf8Forms[] = {
    {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

const Utf8Form* FormOf(unsigned char lead) {
  for (const Utf8Form& form : kUtf8Forms) {
    if (lead >= form.firstLead && lead <= form.lastLead) return &form;
  }
  return nullptr;
}

// The PC characters of UTF-8 `data`. A malformed sequence ends at the first
// byte that does not fit, which then starts afresh; it and any character
// with no PC form leave nothing.
Bytes Utf8ToCp437(const Bytes& data) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  Bytes pc;
  std::size_t i = 0;
  while (i < data.size()) {
    const Utf8Form* form = FormOf(data[i]);
    if (form == nullptr) {
      ++i;
      continue;
    }
    std::uint32_t codePoint = data[i] & kLeadBits[form->length];
    std::size_t k = 1;
    for (; k < static_cast<std::size_t>(form->length); ++k) {
      if (i + k == data.size()) return pc;
      const unsigned char byte = data[i + k];
      const unsigned char lowest = k == 1 ? form->lowestSecond : 0x80;
      const unsigned char highest = k == 1 ? form->highestSecond : 0xBF;
      if (byte < lowest || byte > highest) break;
      codePoint = (codePoint << 6) | (byte & 0x3Fu);
    }
    if (k < static_cast<std::size_t>(form->length)) {
      i += k;
      continue;
    }
    i += k;
    const int byte = UnicodeToCp437(codePoint);
    if (byte >= 0) pc.push_back(static_cast<unsigned char>(byte));
  }
  return pc;
}

// Where the caller's keys go on after the escape sequence whose ESC is at
// `at`: past its last byte, or at the byte that cut it short.
std::size_t AfterEscape(const Bytes& pc, std::size_t at) {
  const auto inSequence = [](unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
  };
  std::size_t i = at + 1;
  if (i == pc.size()) return i;
  if (pc[i] == '[') {
    ++i;
    while (i < pc.size() && pc[i] >= 0x20 && pc[i] <= 0x3F) ++i;
    if (i < pc.size() && inSequence(pc[i])) ++i;  // the final byte
    return i;
  }
  if (pc[i] == 'O') {
    ++i;
    if (i < pc.size() && inSequence(pc[i])) ++i;
    return i;
  }
  return i;  // a lone ESC
}

// The keys of the PC characters `pc`.
std::vector<Key> KeysOf(const Bytes& pc) {
  std::vector<Key> keys;
  const auto press = [&keys](Key::Kind kind, unsigned char character = 0) {
    Key key;
    key.kind = kind;
    key.character = character;
    keys.push_back(key);
  };
  std::size_t i = 0;
  while (i < pc.size()) {
    const unsigned char byte = pc[i];
    if (byte == kEsc) {
      i = AfterEscape(pc, i);
      continue;
    }
    ++i;
    if (byte == '\r') {
      press(Key::kEnter);
      if (i < pc.size() && (pc[i] == '\n' || pc[i] == '\0')) ++i;
    } else if (byte == '\n') {
      press(Key::kEnter);
    } else if (byte == '\b' || byte == 0x7F) {
      press(Key::kBackspace);
    } else if (IsPrintable(byte)) {
      press(Key::kCharacter, byte);
    }
  }
  return keys;
}

std::vector<Key> ReferenceKeys(bool utf8, bool telnet, const Bytes& in) {
  const Bytes data = telnet ? TelnetData(in) : in;
  return KeysOf(utf8 ? Utf8ToCp437(data) : data);
}

// --- The checks

std::string Spelled(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& key : keys) {
    char word[16];
    switch (key.kind) {
      case Key::kEnter:
        std::snprintf(word, sizeof word, "<enter> ");
        break;
      case Key::kBackspace:
        std::snprintf(word, sizeof word, "<bs> ");
        break;
      default:
        std::snprintf(word, sizeof word, "%02X ", key.character);
        break;
    }
    out += word;
  }
  return out;
}

void RequireSameKeys(bool utf8, bool telnet, const std::vector<Key>& decoded,
                     const std::vector<Key>& expected) {
  bool same = decoded.size() == expected.size();
  for (std::size_t i = 0; same && i < decoded.size(); ++i) {
    same = decoded[i].kind == expected[i].kind &&
           decoded[i].character == expected[i].character;
  }
  if (same) return;
  std::fprintf(stderr, "%s%s keys differ\n  decoder:   %s\n  reference: %s\n",
               utf8 ? "UTF-8" : "CP437", telnet ? " telnet" : "",
               Spelled(decoded).c_str(),
               Spelled(expected).c_str());
  std::abort();
}

void CheckLine(const LineEditor& editor, const std::string& shown, int limit) {
  const int length = editor.length();
  Require(length >= 0 && length <= limit);
  Require(length <= LineEditor::kCapacity);
  const char* text = editor.text();
  Require(text[length] == '\0');
  Require(std::strlen(text) == static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    Require(IsPrintable(static_cast<unsigned char>(text[i])));
  }
  // What the screen was told is what the line holds.
  Require(shown == text);
}

// Feeds `data` to a decoder for a line of that kind; `dropAt` (when below
// `size`) is where the key in progress is dropped, which only the reference
// cannot follow.
void Run(bool utf8, bool telnet, int requested, const std::uint8_t* data,
         std::size_t size, std::size_t dropAt) {
  const int limit = requested < 0                       ? 0
                    : requested > LineEditor::kCapacity ? LineEditor::kCapacity
                                                        : requested;
  KeyDecoder decoder(utf8, telnet);
  LineEditor editor;
  editor.Start(requested);
  std::string shown;
  std::vector<Key> decoded;

  for (std::size_t i = 0; i < size; ++i) {
    if (i == dropAt) decoder.DropKeyInProgress();
    const Key key = decoder.Feed(data[i]);
    switch (key.kind) {
      case Key::kNone:
        break;
      case Key::kEnter:
      case Key::kBackspace:
        decoded.push_back(key);
        break;
      case Key::kCharacter:
        Require(IsPrintable(key.character));
        decoded.push_back(key);
        break;
      default:
        std::abort();
    }

    const int before = editor.length();
    const LineEditor::Result result = editor.Feed(key);
    switch (result.echo) {
      case LineEditor::Echo::kNothing:
        Require(editor.length() == before);
        break;
      case LineEditor::Echo::kCharacter:
        Require(key.kind == Key::kCharacter);
        Require(result.character == key.character);
        Require(editor.length() == before + 1);
        shown += static_cast<char>(result.character);
        break;
      case LineEditor::Echo::kErase:
        Require(key.kind == Key::kBackspace);
        Require(editor.length() == before - 1 && !shown.empty());
        shown.pop_back();
        break;
      case LineEditor::Echo::kDone:
        Require(key.kind == Key::kEnter);
        break;
      default:
        std::abort();
    }
    CheckLine(editor, shown, limit);
    if (result.echo == LineEditor::Echo::kDone) {
      editor.Start(requested);
      shown.clear();
      CheckLine(editor, shown, limit);
    }
  }
  if (dropAt >= size) {
    RequireSameKeys(utf8, telnet, decoded,
                    ReferenceKeys(utf8, telnet, Bytes(data, data + size)));
  }

  // Two IAC SE close any telnet state (a subnegotiation, a command, an
  // option still to come), possibly typing a stray character on the way (or
  // two, on a line without telnet); CR then cuts any escape or UTF-8
  // sequence and must come out as Enter.
  static const unsigned char kResync[] = {0xFF, 0xF0, 0xFF, 0xF0};
  for (unsigned char byte : kResync) decoder.Feed(byte);
  Require(decoder.Feed('\r').kind == Key::kEnter);
  const Key after = decoder.Feed('a');
  Require(after.kind == Key::kCharacter && after.character == 'a');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the limit, out of range on both sides now and then.
  const int requested = static_cast<int>(data[0] % 96) - 8;
  const std::size_t none = size;
  for (bool utf8 : {false, true}) {
    for (bool telnet : {false, true}) {
      Run(utf8, telnet, requested, data + 1, size - 1, none);
      Run(utf8, telnet, requested, data + 1, size - 1, (size - 1) / 2);
    }
  }
  return 0;
}
