#pragma once

// Test support: a DOOR32.SYS as a board writes it for one caller.

#include <string>

/// The eleven lines, each ended by `end`: the comm type, the comm handle and
/// the minutes left as given, the other lines as a board fills them in (with
/// a CP437 byte in the caller's alias).
inline std::string Door32Text(const std::string& comm,
                              const std::string& handle,
                              const std::string& minutes,
                              const std::string& end = "\n") {
  std::string text;
  for (const std::string& line :
       {comm, handle, std::string("115200"), std::string("Synchronet 3.20a"),
        std::string("42"), std::string("Jane Q. Caller"), std::string("jq\xFE"),
        std::string("50"), minutes, std::string("1"), std::string("3")}) {
    text += line + end;
  }
  return text;
}
