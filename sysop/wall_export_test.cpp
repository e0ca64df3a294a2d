/*
 * Builds walls in memory, writes them through a TextOut over a fixed buffer and compares the bytes
 * with strings spelled out here. Set and Known fill in rows and log records by hand, so no wall or
 * log file is read. SampleView gathers the awkward rows that the HTML, JSON and text tests share,
 * and Written runs one formatter and hands back its output. The style block and the markup of the
 * HTML fragment are split apart and checked by separate tests.
 */
#include "sysop/wall_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "sysop/row_id.h"

namespace {

constexpr long long kTime = 1798034709;  // 2026-12-23T14:05:09Z

// Copies without a bounds check, so both strings must fit their fields with the terminating zero.
// The longest used here are a handle of 12 characters and a text of 35.
void Set(WallEntry& entry, const char* name, const char* text) {
  std::strcpy(entry.name, name);
  std::strcpy(entry.text, text);
}

// Leaves the kind at its default, which is not kNet: rows made here print a node and a board user,
// not an origin. A negative node or an empty user prints as "-".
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
  // The byte 0xFE in the user shows that user names are converted too: the sysop's list has it as
  // U+25A0, and the HTML and JSON leave the user out.
  view.rows[0] = Known(3, "jq\xFE");
  Set(view.list.Entry(3), "", "only a text");
  // The literal is in two pieces because a hex escape takes in every hex digit that follows: \x1b
  // with the b right behind it would be read as \x1bb.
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
  // Output that was cut short is reported here, not only as a puzzling mismatch in the caller.
  EXPECT_FALSE(out.overflowed());
  // TextOut writes no terminating zero, so the length has to be passed along. The string is a copy
  // and stays valid when the static buffer is written again.
  return std::string(out.data(), out.length());
}

// The fragment's style, and the markup after it.
struct Fragment {
  std::string style;
  std::string markup;
};

Fragment SplitFragment(const std::string& html) {
  constexpr std::string_view kOpen = "<style>\n";
  constexpr std::string_view kClose = "</style>\n";
  const std::size_t close = html.find(kClose);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // fragment begins with the style. If not, the style comes back empty and the whole input as
  // markup.
  if (html.rfind(kOpen, 0) != 0 || close == std::string::npos) {
    ADD_FAILURE() << "no style first in " << html;
    return {"", html};
  }
  return {html.substr(kOpen.size(), close - kOpen.size()),
          html.substr(close + kClose.size())};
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
  // The whole markup is compared, so a node or board user appearing anywhere in it would fail the
  // test.
  EXPECT_EQ(SplitFragment(Written([&](TextOut& out) {
              FormatWallHtml(view, out);
            })).markup,
            want);
}

TEST(WallExport, TheFragmentsStyleTouchesNothingButTheWall) {
  const std::string style = SplitFragment(Written([&](TextOut& out) {
                              FormatWallHtml(WallView{}, out);
                            })).style;
  ASSERT_FALSE(style.empty());
  // Rules one a line: each selector of each starts at the wall's own class,
  // and no at-rule (an @import, a @font-face) reaches beyond it.
  std::size_t rules = 0;
  for (std::size_t at = 0; at < style.size();) {
    const std::size_t end = style.find('\n', at);
    // For a last line with no newline, end is npos and the length runs past the string; substr
    // then takes what is left.
    const std::string rule = style.substr(at, end - at);
    at = end == std::string::npos ? style.size() : end + 1;
    const std::size_t brace = rule.find('{');
    ASSERT_NE(brace, std::string::npos) << rule;
    ASSERT_EQ(rule.back(), '}') << rule;
    // The added comma ends the last selector like the others, so the loop needs no special case
    // after it. Commas in the declarations, as in a font list, lie behind the brace and are not
    // split.
    std::string selectors = rule.substr(0, brace) + ",";
    for (std::size_t from = 0, comma;
         (comma = selectors.find(',', from)) != std::string::npos;
         from = comma + 1) {
      const std::string selector = selectors.substr(from, comma - from);
      // The blank after the class name matters: .quipwall .quipwall-row passes, while
      // .quipwall-row alone, which could match outside the wall, does not.
      EXPECT_TRUE(selector == ".quipwall" ||
                  selector.rfind(".quipwall ", 0) == 0)
          << "'" << selector << "' in " << rule;
    }
    ++rules;
  }
  EXPECT_GT(rules, 1u);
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
    // JSON allows no comma after the last element, so row 12 ends without one.
    want += n < 12 ? ",\n" : "\n";
  }
  want += "]}\n";
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallJson(view, out); }), want);
}

// The id --list shows for row `n` of `view`, with the two blanks before it.
std::string IdOf(const WallView& view, int n) {
  char id[kLineIdDigits + 1];
  // Uses the same functions as FormatRow, so the text test checks where an id stands, not which
  // digits it has.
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
    // Appended piece by piece: GCC 12 at -O3 takes a string built from
    // "" + std::to_string(n) for an overlapping copy (-Wrestrict).
    for (std::string* text : {&withUsers, &without}) {
      // Numbers are set right in two places: " 9", then "10".
      if (n < 10) *text += ' ';
      *text += std::to_string(n);
      *text += '\n';
    }
  }
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallText(view, true, out); }),
            withUsers);
  EXPECT_EQ(Written([&](TextOut& out) { FormatWallText(view, false, out); }),
            without);

  // Where the board named no one.
  WallView alone{};
  // Both fields are exactly full, so only the two separating blanks remain on either side of the
  // text.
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
  // Differs from the first record by one second alone, as byAnother differs by its user alone.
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
  // A piece that does not fit is dropped whole, yet a shorter one after it may still go in, so the
  // flag is the only sign that something is lacking.
  EXPECT_TRUE(out.overflowed());
}

}  // namespace

namespace {

TEST(WallExport, ALineFromTheNetworkSaysWhereFromAndWhenPosted) {
  WallView view{};
  Set(view.list.Entry(12), "ann", "hi");
  view.rows[11].known = true;
  view.rows[11].added.kind = LogLine::kNet;
  view.rows[11].added.time = kTime;
  // Nine seconds earlier gives 14:05:00 against 14:05:09, so swapping the two times would show.
  view.rows[11].added.posted = kTime - 9;
  std::strcpy(view.rows[11].added.origin, "21:1/101.2");
  const std::string json =
      Written([&](TextOut& out) { FormatWallJson(view, out); });
  EXPECT_NE(json.find("  {\"handle\": \"ann\", \"text\": \"hi\", \"time\": "
                      "\"2026-12-23T14:05:09Z\", \"origin\": \"21:1/101.2\", "
                      "\"posted\": \"2026-12-23T14:05:00Z\"}\n"),
            std::string::npos)
      << json;
  const std::string text =
      Written([&](TextOut& out) { FormatWallText(view, true, out); });
  // The origin follows the time directly: a network line prints neither node nor user.
  EXPECT_NE(text.find("2026-12-23T14:05:09Z  from 21:1/101.2\n"),
            std::string::npos)
      << text;
}

}  // namespace
