#pragma once

// Test support: the wall as lines of text, and the settings file that holds
// it, written and read as the door writes and reads it.

#include <array>
#include <ostream>
#include <string>
#include <string_view>

struct Entry {
  std::string name;
  std::string text;
  bool operator==(const Entry&) const = default;
};
inline void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{\"" << entry.name << "\", \"" << entry.text << "\"}";
}
using Wall = std::array<Entry, 12>;

// Oldest first, each line telling where it stood and, by `tag`, which wall
// it is.
inline Wall NumberedWall(const std::string& tag = "old") {
  Wall wall;
  for (int n = 1; n <= 12; ++n) {
    wall[n - 1] = {tag + std::to_string(n), tag + " line " + std::to_string(n)};
  }
  return wall;
}

// The settings file in the door's own 33-line layout.
inline std::string SettingsText(const Wall& wall, std::string_view scrolldelay) {
  std::string text = ";\n; WHo SaY THe STuFF\n";
  for (int n = 1; n <= 12; ++n) {
    text += "WhoSay" + std::to_string(n) + " = " + wall[n - 1].name + "\n";
  }
  text += ";\n; WHaT Do USeRZ SaY\n";
  for (int n = 1; n <= 12; ++n) {
    text += "WhatSay" + std::to_string(n) + " = " + wall[n - 1].text + "\n";
  }
  text +=
      ";\n"
      "; SCRoLL DeLaY - MoRe CHaRaCTeRS HiGHeR DeLaY - 0 = DeFauLT\n"
      "; DeFauLT WoRKS BeST on a 80386-DX 40\n"
      ";\n"
      "Scrolldelay = ";
  text += scrolldelay;
  text += "\n";
  return text;
}

// The wall after a caller added `added`: the oldest line gone.
inline Wall Rolled(const Wall& wall, const Entry& added) {
  Wall rolled;
  for (int n = 0; n < 11; ++n) rolled[n] = wall[n + 1];
  rolled[11] = added;
  return rolled;
}

struct DemoFile {
  Wall wall;
  std::string scrolldelay;
};

// The demo's values, read as the door reads them: after " = ", to the end.
inline DemoFile ParseSettings(const std::string& text) {
  DemoFile demo;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find(" = ");
    if (line.empty() || line[0] == ';' || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 3);
    for (int n = 1; n <= 12; ++n) {
      if (key == "WhoSay" + std::to_string(n)) demo.wall[n - 1].name = value;
      if (key == "WhatSay" + std::to_string(n)) demo.wall[n - 1].text = value;
    }
    if (key == "Scrolldelay") demo.scrolldelay = value;
  }
  return demo;
}


// The wall a settings file holds, read as the door reads it.
inline Wall ParseWall(const std::string& text) { return ParseSettings(text).wall; }
