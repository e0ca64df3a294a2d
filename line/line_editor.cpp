#include "line/line_editor.h"

#include "text/printable.h"

void LineEditor::Start(int limit) {
  if (limit < 0) limit = 0;
  if (limit > kCapacity) limit = kCapacity;
  limit_ = limit;
  length_ = 0;
  text_[0] = '\0';
}

LineEditor::Result LineEditor::Feed(Key key) {
  Result result;
  switch (key.kind) {
    case Key::kCharacter: {
      const unsigned char c = key.character;
      // The decoder never hands over anything else, but the line ends up in
      // the wall file and on every caller's screen: a control byte or 255
      // must not get there even from a key made up some other way.
      if (!IsPrintableByte(c) || length_ >= limit_) break;
      text_[length_++] = static_cast<char>(c);
      text_[length_] = '\0';
      result.echo = Echo::kCharacter;
      result.character = c;
      break;
    }
    case Key::kBackspace:
      if (length_ == 0) break;
      text_[--length_] = '\0';
      result.echo = Echo::kErase;
      break;
    case Key::kEnter:
      result.echo = Echo::kDone;
      break;
    case Key::kNone:
      break;
  }
  return result;
}
