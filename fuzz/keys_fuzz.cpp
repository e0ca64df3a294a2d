// Whatever a line sends, in either mode: the decoder hands the editor only
// real keys, the editor's line stays within its limit and holds only
// characters that are safe to store and show, and no input leaves the
// decoder stuck so that Enter no longer gets through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/key_decoder.h"
#include "host/line_editor.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsPrintable(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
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

void Run(bool utf8, int requested, const std::uint8_t* data, std::size_t size) {
  const int limit = requested < 0                       ? 0
                    : requested > LineEditor::kCapacity ? LineEditor::kCapacity
                                                        : requested;
  KeyDecoder decoder(utf8);
  LineEditor editor;
  editor.Start(requested);
  std::string shown;

  for (std::size_t i = 0; i < size; ++i) {
    const Key key = decoder.Feed(data[i]);
    switch (key.kind) {
      case Key::kNone:
      case Key::kEnter:
      case Key::kBackspace:
        break;
      case Key::kCharacter:
        Require(IsPrintable(key.character));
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

  // Two IAC SE close any telnet state (a subnegotiation, a command, an
  // option still to come), possibly typing a stray character on the way;
  // CR then cuts any escape or UTF-8 sequence and must come out as Enter.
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
  Run(false, requested, data + 1, size - 1);
  Run(true, requested, data + 1, size - 1);
  return 0;
}
