/*
 * Checks RemoveRows by writing each wall as twelve letters, taking out a set of rows and reading
 * the letters back, with blanks for empty rows.
 */
#include "sysop/wall_rows.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "sysop/sysop_test_support.h"

namespace {

RowSet Rows(std::initializer_list<int> rows) {
  RowSet set;
  for (const int n : rows) set.Add(n);
  return set;
}

TEST(RemoveRows, TheRowsAboveMoveDownAndTheTopIsFreed) {
  const struct {
    const char* label;
    const char* wall;
    RowSet rows;
    const char* after;
  } cases[] = {
      {"none", "ABCDEFGHIJKL", Rows({}), "ABCDEFGHIJKL"},
      {"the newest", "ABCDEFGHIJKL", Rows({12}), " ABCDEFGHIJK"},
      {"the oldest", "ABCDEFGHIJKL", Rows({1}), " BCDEFGHIJKL"},
      {"one in the middle", "ABCDEFGHIJKL", Rows({6}), " ABCDEGHIJKL"},
      {"both ends", "ABCDEFGHIJKL", Rows({1, 12}), "  BCDEFGHIJK"},
      {"rows apart", "ABCDEFGHIJKL", Rows({3, 7, 8}), "   ABDEFIJKL"},
      {"all of them", "ABCDEFGHIJKL",
       Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "            "},
      // A wall with empty rows of its own: they are rows like any other.
      {"below an empty row", "   DEFGHIJKL", Rows({5}), "    DFGHIJKL"},
      {"an empty row itself", "AB CDEFGHIJK", Rows({3}), " ABCDEFGHIJK"},
      {"a gap kept", "AB CDEFGHIJK", Rows({12}), " AB CDEFGHIJ"},
  };
  for (const auto& c : cases) {
    WallList list = LetterWall(c.wall);
    // Taking rows 3, 7 and 8 from ABCDEFGHIJKL drops C, G and H; the nine kept rows settle in 4 to
    // 12 in their old order, leaving three blanks on top.
    RemoveRows(list, c.rows);
    EXPECT_EQ(Letters(list), c.after) << c.label;
  }
}

}  // namespace
