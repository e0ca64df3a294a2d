#pragma once

// Test support: walls written as twelve letters, one a row from the top,
// a blank for an empty row; row "A" has the handle "A" and the text "A!".

#include <cstdio>
#include <string>

#include "wall/wall_list.h"

inline WallList LetterWall(const std::string& letters) {
  WallList list{};
  for (int n = 1; n <= kWallSize; ++n) {
    const char letter = letters[static_cast<std::size_t>(n - 1)];
    if (letter == ' ') continue;
    std::snprintf(list.Entry(n).name, sizeof list.Entry(n).name, "%c", letter);
    std::snprintf(list.Entry(n).text, sizeof list.Entry(n).text, "%c!", letter);
  }
  return list;
}

inline std::string Letters(const WallList& list) {
  std::string letters;
  for (int n = 1; n <= kWallSize; ++n) {
    const WallEntry& entry = list.Entry(n);
    const bool empty = entry.name[0] == '\0' && entry.text[0] == '\0';
    letters += empty ? ' ' : entry.name[0];
  }
  return letters;
}
