#include "tests/guide_recipe.h"

#include <gtest/gtest.h>

#include "tests/board_folder.h"

namespace {

// The section the suite follows, by its heading.
constexpr const char* kSection = "## crashmail and binkd (tried)";

// The sysop's own as the guide shows it.
constexpr const char* kMailFolder = "/var/spool/ftn";
constexpr const char* kDoorFolder = "/bbs/doors/quipwall";
constexpr const char* kProgram = "/usr/bin/quipwall";
constexpr const char* kListen = "*:24554";
constexpr const char* kPort = ":24554";
// What must not stay once filled: a folder of this machine's, another
// machine, binkp's own port.
constexpr const char* kNotToStay[] = {"/var/spool", "/bbs/", "example.org", "24554"};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a block's first line says it is: "PATH, board X" or "PATH, on each
// board" for a file, "on each board, as ..." for commands; "" for none.
std::string StepHeading(const std::string& first) {
  if (first.size() < 2 || (first[0] != '#' && first[0] != ';') || first[1] != ' ') return "";
  const std::string says = first.substr(2);
  const bool file = says[0] == '/' && (says.find(", board ") != std::string::npos ||
                                       EndsWith(says, ", on each board"));
  return file || says.rfind("on each board, as ", 0) == 0 ? says : "";
}

bool StartsAStep(const std::string& line) { return !StepHeading(line).empty(); }

// The code blocks of the section (lines indented four blanks, blank lines
// within), each as its lines without the indent.
std::vector<std::vector<std::string>> Blocks(const std::string& guide) {
  std::vector<std::vector<std::string>> blocks;
  const std::vector<std::string> lines = LinesOf(guide);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != kSection) ++at;
  std::vector<std::string> block;
  auto finish = [&] {
    while (!block.empty() && block.back().empty()) block.pop_back();
    if (!block.empty()) blocks.push_back(block);
    block.clear();
  };
  for (++at; at < lines.size() && lines[at].rfind("## ", 0) != 0; ++at) {
    const std::string& line = lines[at];
    if (line.rfind("    ", 0) == 0) {
      // Markdown shows blocks parted by a blank line alone as one.
      EXPECT_FALSE(!block.empty() && block.back().empty() && StartsAStep(line.substr(4)))
          << "docs/network.md: a block runs into the one before it: " << line;
      block.push_back(line.substr(4));
    } else if (line.empty() && !block.empty()) {
      block.push_back("");
    } else {
      finish();
    }
  }
  finish();
  return blocks;
}

}  // namespace

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string TreeFile(const std::string& path) {
  // The tree's demo folder is the one place of the tree the build names.
  const std::string demo = QUIPWALL_DEMO;
  const std::string text = ReadWholeFile(demo.substr(0, demo.rfind('/')) + "/" + path);
  if (text == "<missing>") {
    ADD_FAILURE() << "cannot read the tree's " << path;
    return "";
  }
  return text;
}

std::string FillPlaces(const std::string& text, const RecipePlaces& places) {
  std::string filled = text;
  for (const auto& [host, port] : places.ports) {
    filled = Replaced(filled, host + kPort, "127.0.0.1:" + std::to_string(port));
  }
  filled = Replaced(filled, kListen, "127.0.0.1:" + std::to_string(places.port));
  filled = Replaced(filled, kMailFolder, places.mail);
  filled = Replaced(filled, kDoorFolder, places.door);
  filled = Replaced(filled, kProgram, places.program);
  for (const char* left : kNotToStay) {
    EXPECT_EQ(filled.find(left), std::string::npos)
        << "the test knows nothing to put in the place of '" << left << "' in:\n"
        << filled;
  }
  return filled;
}

std::vector<RecipeStep> RecipeSteps(const std::string& board, const RecipePlaces& places) {
  std::vector<RecipeStep> steps;
  const std::vector<std::vector<std::string>> blocks = Blocks(TreeFile("docs/network.md"));
  if (blocks.empty()) {
    ADD_FAILURE() << "docs/network.md has no code blocks under '" << kSection << "'";
    return steps;
  }
  bool boardsOwn = false;
  for (const std::vector<std::string>& block : blocks) {
    const std::string says = StepHeading(block[0]);
    if (says.empty()) continue;
    RecipeStep step;
    if (says == "on each board, as root") {
      step.kind = RecipeStep::Kind::kCommandsAsRoot;
    } else if (says.rfind("on each board, as the user ", 0) == 0) {
      step.kind = RecipeStep::Kind::kCommandsAsUser;
    } else if (says[0] == '/' && (EndsWith(says, ", board " + board) ||
                                  EndsWith(says, ", on each board"))) {
      step.kind = RecipeStep::Kind::kFile;
      step.path = FillPlaces(says.substr(0, says.find(',')), places);
      boardsOwn = boardsOwn || EndsWith(says, ", board " + board);
    } else {
      continue;  // another board's, or no step
    }
    std::string text;
    // A file keeps its first line, a comment as the guide shows it.
    for (std::size_t i = step.kind == RecipeStep::Kind::kFile ? 0 : 1; i < block.size(); ++i) {
      text += block[i] + "\n";
    }
    step.text = FillPlaces(text, places);
    steps.push_back(step);
  }
  if (!boardsOwn) ADD_FAILURE() << "docs/network.md's recipe has no files for board " << board;
  return steps;
}
