#pragma once

// End-to-end support: docs/network.md's crashmail and binkd recipe as the
// guide has it, for one of its two boards: its files and commands in the
// guide's order, and what the guide shows as the sysop's own (the folders,
// the host names and the port, the program's place) replaced by a test's.

#include <map>
#include <string>
#include <vector>

/// The lines of `text`, each without its LF.
std::vector<std::string> LinesOf(const std::string& text);

/// The tree's file `path` (such as "docs/network.md") whole; "" and a test
/// failure when it cannot be read.
std::string TreeFile(const std::string& path);

/// What a test puts in the place of the sysop's own in the guide.
struct RecipePlaces {
  std::string mail;     ///< the board's mail folder, for /var/spool/ftn
  std::string door;     ///< the door's folder, for /bbs/doors/quipwall
  std::string program;  ///< the program under test, for /usr/bin/quipwall
  int port = 0;         ///< the board's own port, for listen's *:24554
  /// Each board's port by its host name in the guide
  /// ("board-b.example.org"), for that name and port 24554.
  std::map<std::string, int> ports;
};

/// `text`, a file or commands of the guide or an example unit, with the
/// sysop's own replaced by `places`. A test failure where some of it stays
/// (a folder, host name or port the test does not know to replace), so
/// that nothing reaches the machine's own folders or another machine.
std::string FillPlaces(const std::string& text, const RecipePlaces& places);

/// One step of the recipe, filled.
struct RecipeStep {
  enum class Kind { kFile, kCommandsAsUser, kCommandsAsRoot };
  Kind kind = Kind::kFile;
  std::string path;  ///< kFile: where the file goes
  std::string text;  ///< the file, or the commands, each line ended by LF
};

/// The recipe's steps for board `board` ("A", "B") in the guide's order:
/// each code block of the section whose first line, a comment, says what
/// it is: "PATH, board X" or "PATH, on each board" a file, "on each board,
/// as root" or "on each board, as the user NAME" commands. None, and a
/// test failure, when the guide has no such section or nothing for the
/// board.
std::vector<RecipeStep> RecipeSteps(const std::string& board, const RecipePlaces& places);
