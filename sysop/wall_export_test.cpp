#include "sysop/wall_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sysop/row_id.h"

namespace {

constexpr long long kTime = 1798034709;  // 2026-12-23T14:05:09Z

void Set(WallEntry& entry, const char* name, const char* text) {
  std::strcpy(entry.name, name);
  std::strcpy(entry.text, text);
}

RowRecord Known(long long node, const char* user) {
  RowRecord record;
  record.known = true;
  record.added.time = kTime;
  record.added.node = node;
  std::strcpy(record.added.user, user);
  return record;
}

// Quotes, markup, a backslash and CP437 (0x82 and 0xDB) in a known row; an
// empty row; a text with no handle; a control byte only a hand edit can
// leave.
WallView SampleView() {
  WallView view{};
  Set(view.list.Entry(1), "a\"b<c>", "x&y 'z' \\ \x82\xDB");
  view.rows[0] = Known(3, "jq\xFE");
  Set(view.list.Entry(3), "", "only a text");
  Set(view.list.Entry(4), "ctl",
      "a\x1b"
      "b\x7f");  // DEL is a control too, not CP437's house
  return view;
}

template <typename Format>
std::string Written(Format format) {
  static char buffer[16384];
  TextOut out(buffer, sizeof buffer);
  format(out);
  EXPECT_FALSE(out.overflowed());
  return std::string(out.data(), out.length());
}

TEST(WallExport, HtmlEscapesWhatMarkupNeedsAndNamesNoBoardUser) {
  const WallView view = SampleView();
  std::string want =
      "<ol class=\"quipwall\">\n"
      "<li class=\"quipwall-row\"><span class=\"quipwall-handle\">"
      "a&quot;b&lt;c&gt;</span> <span class=\"quipwall-text\">"
      "x&amp;y &#39;z&#39; \\ \u00e9\u2588</span> <time "
      "class=\"quipwall-time\" "
      "datetime=\"2026-12-23T14:05:09Z\">2026-12-23T14:05:09Z</time></li>\n"
      "<li class=\"quipwall-row quipwall-empty\"></li>\n"
      "<li class=\"quipwall-row\"><span class=\"quipwall-handle\"></span> "
      "<span class=\"quipwall-text\">only a text</span></li>\n"
      "<li class=\"quipwall-row\"><span class=\"quipwall-handle\">ctl</span> "
      "<span class=\"quipwall-text\">a\ufffdb\ufffd</span></li>\n";
  for (int n = 5; n <= 12; ++n) {
    want += "<li class=\"quipwall-row quipwall-empty\"></li>\n";
  }
  want += "</ol>\n";
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallHtml(view, out); }), want);
}

TEST(WallExport, JsonEscapesQuotesBackslashesAndControls) {
  const WallView view = SampleView();
  std::string want =
      "{\"lines\": [\n"
      "  {\"handle\": \"a\\\"b<c>\", \"text\": \"x&y 'z' \\\\ \u00e9\u2588\", "
      "\"time\": \"2026-12-23T14:05:09Z\"},\n"
      "  {\"handle\": \"\", \"text\": \"\", \"time\": null},\n"
      "  {\"handle\": \"\", \"text\": \"only a text\", \"time\": null},\n"
      "  {\"handle\": \"ctl\", \"text\": \"a\\u001bb\\u007f\", \"time\": null},\n";
  for (int n = 5; n <= 12; ++n) {
    want += "  {\"handle\": \"\", \"text\": \"\", \"time\": null}";
    want += n < 12 ? ",\n" : "\n";
  }
  want += "]}\n";
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallJson(view, out); }), want);
}

// The id --list shows for row `n` of `view`, with the two blanks before it.
std::string IdOf(const WallView& view, int n) {
  char id[kLineIdDigits + 1];
  FormatRowId(RowId(view.list.Entry(n), view.rows[n - 1]), id);
  return std::string("  ") + id;
}

TEST(WallExport, TextRowsStandInTheWallsColumns) {
  const WallView view = SampleView();
  // The sysop's list gives each line its id after the number.
  const std::string first =
      "        a\"b<c>  x&y 'z' \\ \u00e9\u2588                         "
      "2026-12-23T14:05:09Z";
  std::string withUsers = " 1" + IdOf(view, 1) + first + "  node 3  jq\u25a0\n" +
                          " 2\n" + " 3" + IdOf(view, 3) + "                only a text\n" +
                          " 4" + IdOf(view, 4) + "           ctl  a\ufffdb\ufffd\n";
  std::string without = " 1" + first + "\n" +
                        " 2\n"
                        " 3                only a text\n"
                        " 4           ctl  a\ufffdb\ufffd\n";
  for (int n = 5; n <= 12; ++n) {
    withUsers += (n < 10 ? " " : "") + std::to_string(n) + "\n";
    without += (n < 10 ? " " : "") + std::to_string(n) + "\n";
  }
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallText(view, true, out); }),
            withUsers);
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallText(view, false, out); }),
            without);

  // Where the board named no one.
  WallView alone{};
  Set(alone.list.Entry(12), "twelve chars", std::string(35, 't').c_str());
  alone.rows[11] = Known(-1, "");
  EXPECT_EQ(Written([&](TextOut& out) {
              FormatRow(12, alone.list.Entry(12), alone.rows[11], true, out);
            }),
            "12" + IdOf(alone, 12) + "  twelve chars  " + std::string(35, 't') +
                "  2026-12-23T14:05:09Z  node -  -\n");
}

// A line's id names it by its handle, its text and, where the log knows
// them, its time and board user: lines alike tell apart by the log alone.
TEST(WallExport, ALinesIdTellsItFromEveryOtherLine) {
  WallEntry line{}, other{};
  Set(line, "neo", "hello");
  Set(other, "neo", "hello!");
  RowRecord at = Known(3, "jq");
  RowRecord later = at;
  later.added.time += 1;
  RowRecord byAnother = Known(3, "bo");
  const unsigned id = RowId(line, at);
  EXPECT_EQ(RowId(line, at), id) << "the same line, the same id";
  EXPECT_NE(RowId(other, at), id);
  EXPECT_NE(RowId(line, later), id);
  EXPECT_NE(RowId(line, byAnother), id);
  EXPECT_NE(RowId(line, RowRecord{}), id);
  EXPECT_EQ(id & ~kLineIdMask, 0u);
}

TEST(WallExport, AFullBufferIsToldNotPassedOffAsWhole) {
  char buffer[64];
  TextOut out(buffer, sizeof buffer);
  FormatWallJson(SampleView(), out);
  EXPECT_TRUE(out.overflowed());
}

}  // namespace
