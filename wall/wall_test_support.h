#pragma once

// Test support: the ANSI colours the wall draws in, by name.

#include <string>

inline const std::string kBlack = "\x1b[0;30m";
inline const std::string kDarkGrey = "\x1b[1;30m";
inline const std::string kBlue = "\x1b[0;34m";
inline const std::string kBrightBlue = "\x1b[1;34m";
inline const std::string kCyan = "\x1b[0;36m";
inline const std::string kBrightCyan = "\x1b[1;36m";
inline const std::string kLightGrey = "\x1b[0;37m";
inline const std::string kWhite = "\x1b[1;37m";
inline const std::string kMarker = "\xFE ";
