#include "line/line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Key Pressed(Key::Kind kind, unsigned char character = 0) {
  Key key;
  key.kind = kind;
  key.character = character;
  return key;
}

// Types `keys` into `editor`, '\b' being Backspace, '\r' Enter, '\x01' a
// non-key and anything else that character; returns the echoes, one word
// each: the character, <erase>, <done>, or - for nothing.
std::string Type(LineEditor& editor, const std::string& keys) {
  std::string out;
  for (char c : keys) {
    const Key key =
        c == '\b'     ? Pressed(Key::kBackspace)
        : c == '\r'   ? Pressed(Key::kEnter)
        : c == '\x01' ? Pressed(Key::kNone)
                      : Pressed(Key::kCharacter, static_cast<unsigned char>(c));
    const LineEditor::Result result = editor.Feed(key);
    std::string word;
    switch (result.echo) {
      case LineEditor::Echo::kNothing:
        word = "-";
        break;
      case LineEditor::Echo::kCharacter:
        word = std::string(1, static_cast<char>(result.character));
        break;
      case LineEditor::Echo::kErase:
        word = "<erase>";
        break;
      case LineEditor::Echo::kDone:
        word = "<done>";
        break;
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

TEST(LineEditor, EchoesEditsAndEndsTheLine) {
  const struct {
    const char* what;
    int limit;
    std::string keys;
    std::string echoes;
    std::string text;
  } cases[] = {
      {"typing", 10, "abc", "a b c", "abc"},
      {"enter ends", 10, "hi\r", "h i <done>", "hi"},
      {"enter on nothing", 10, "\r", "<done>", ""},
      {"PC characters", 10, "\xB0\xDB\xFE", "\xB0 \xDB \xFE", "\xB0\xDB\xFE"},
      {"a non-key", 10, "a\x01", "a -", "a"},

      {"backspace", 10, "ab\bc", "a b <erase> c", "ac"},
      {"backspace to empty", 10, "ab\b\b", "a b <erase> <erase>", ""},
      // Nothing to take back: no "\b \b" may go out and eat the prompt.
      {"backspace on empty", 10, "\b\ba", "- - a", "a"},

      // At the limit more is ignored, not cut in later: the screen shows
      // exactly what is kept.
      {"at the limit", 3, "abcd\r", "a b c - <done>", "abc"},
      {"room again", 3, "abcd\bxy", "a b c - <erase> x -", "abx"},
      {"limit 1", 1, "ab", "a -", "a"},
      {"limit 0", 0, "a\b\r", "- - <done>", ""},
      {"negative limit", -5, "a\r", "- <done>", ""},
  };
  for (const auto& c : cases) {
    LineEditor editor;
    editor.Start(c.limit);
    EXPECT_EQ(Type(editor, c.keys), c.echoes) << c.what;
    EXPECT_EQ(editor.text(), c.text) << c.what;
    EXPECT_EQ(editor.length(), static_cast<int>(c.text.size())) << c.what;
  }
}

TEST(LineEditor, KeepsNoMoreThanItsCapacity) {
  LineEditor editor;
  editor.Start(1000);
  Type(editor, std::string(100, 'x'));
  EXPECT_EQ(editor.text(), std::string(LineEditor::kCapacity, 'x'));
  editor.Start(LineEditor::kCapacity);
  Type(editor, std::string(100, 'y'));
  EXPECT_EQ(editor.length(), LineEditor::kCapacity);
}

TEST(LineEditor, StartForgetsTheLastLine) {
  LineEditor editor;
  editor.Start(10);
  Type(editor, "long line\r");
  editor.Start(2);
  EXPECT_STREQ(editor.text(), "");
  EXPECT_EQ(Type(editor, "abc"), "a b -");
  EXPECT_STREQ(editor.text(), "ab");
}

TEST(LineEditor, RefusesCharactersThatAreNotPrintable) {
  // The line goes into the wall file and out to every caller: a control,
  // DEL or 255 must not get in even from a key made some other way.
  LineEditor editor;
  editor.Start(10);
  for (unsigned char c : {0x00, 0x07, 0x0A, 0x1B, 0x1F, 0x7F, 0xFF}) {
    EXPECT_EQ(editor.Feed(Pressed(Key::kCharacter, c)).echo,
              LineEditor::Echo::kNothing)
        << int{c};
  }
  EXPECT_EQ(editor.length(), 0);
}

}  // namespace
