/*
 * Gives a test its own temporary folder and reads back what a run left there. Failing to make the
 * folder or write a file is recorded as a test failure without stopping the test, while a failed
 * read returns marker text for the caller's comparison to show.
 */
#include "tests/board_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

std::string BaseName(const std::string& path) {
  // With no slash, npos + 1 wraps to 0 and the whole path comes back.
  return path.substr(path.rfind('/') + 1);
}

std::string LinkText(const std::string& path) {
  char text[PATH_MAX];
  // readlink adds no terminating NUL, so the count it returns sets the string's length.
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "<no link>" : std::string(text, static_cast<std::size_t>(n));
}

BoardFolder::BoardFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/quipwall-e2e.XXXXXX";
  // mkdtemp fills in the X's in place; on failure path_ stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern;
    return;
  }
  path_ = pattern;
}

BoardFolder::~BoardFolder() {
  if (path_.empty()) return;
  chmod(path_.c_str(), 0755);  // a test may have closed it
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void BoardFolder::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes first, so the check below also catches late write errors.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << name << " in " << path_;
}

std::string BoardFolder::Read(const std::string& name) const {
  return ReadWholeFile(File(name));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::vector<std::string> BoardFolder::Names() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    const std::string name = entry.path().filename().string();
    if (name != kLog) names.push_back(name);
  }
  // Directory order is unspecified; sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}
