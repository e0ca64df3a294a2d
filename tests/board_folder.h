#pragma once

// End-to-end support: a board folder of a test's own, holding the door's two
// files as the test wrote them.

#include <string>
#include <string_view>
#include <vector>

/// The whole of file `path` byte for byte; "<missing>" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

/// The last part of `path`, after its last "/".
std::string BaseName(const std::string& path);

/// What symbolic link `path` says; "<no link>" when it is none.
std::string LinkText(const std::string& path);

/// A fresh folder under the temp dir (TMPDIR, else /tmp), removed with all it
/// holds when the object goes.
class BoardFolder {
 public:
  static constexpr const char* kSettings = "QUIPWALL.INI";
  static constexpr const char* kScreen = "QUIPWALL.ANS";
  static constexpr const char* kLog = "QUIPWALL.LOG";

  /// Makes the folder; fails the test when it cannot.
  BoardFolder();
  ~BoardFolder();
  BoardFolder(const BoardFolder&) = delete;
  BoardFolder& operator=(const BoardFolder&) = delete;

  /// The folder's absolute path.
  const std::string& path() const { return path_; }

  /// The path of file `name` in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  /// Writes the settings file with exactly `text`.
  void WriteSettings(std::string_view text) const { Write(kSettings, text); }

  /// Writes the screen file with exactly `bytes`.
  void WriteScreen(std::string_view bytes) const { Write(kScreen, bytes); }

  /// The settings file byte for byte; "<missing>" when there is none.
  std::string ReadSettings() const { return Read(kSettings); }

  /// Writes file `name` with exactly `bytes`; fails the test when it cannot.
  void Write(const std::string& name, std::string_view bytes) const;

  /// File `name` byte for byte; "<missing>" when it cannot be read.
  std::string Read(const std::string& name) const;

  /// The names of everything in the folder but the wall's log, which every
  /// save adds to, sorted: what else a run leaves there is a fault.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};
