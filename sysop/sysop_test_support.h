#pragma once

// Test support: walls written as twelve letters, one a row from the top,
// a blank for an empty row; row "A" has the handle "A" and the text "A!".

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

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

// A safety net for a command that never ends, never what a test checks.
inline constexpr auto kCommandBound = std::chrono::seconds(30);

// The exit status of `command` run in a child of its own; -1 when it is
// still running after kCommandBound, when it is killed.
inline int StatusInChild(const std::function<int()>& command) {
  const pid_t child = fork();
  if (child == 0) _exit(command());
  const auto deadline = std::chrono::steady_clock::now() + kCommandBound;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
