/*
 * Unit file text is parsed into lists of values keyed by section and key, and a path unit and its
 * service in that form drive a background thread that runs the service whenever a glob matches.
 * The constructor turns the settings into commands, limits and inotify watches, then starts the
 * thread, which loops over checking the globs, asking both rate limits, running the commands and
 * waiting for events. Callers see its progress through copies of the runs, the stop reason and the
 * running flag, all guarded by one mutex.
 */
#include "tests/systemd_units.h"

#include <glob.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// How long one command of a service may take on a loaded machine before
// it counts as stuck: a safety net, never what a test checks.
constexpr auto kCommandHang = std::chrono::seconds(120);

// How often the watch looks whether it is to stop, between events.
constexpr int kStopPollMilliseconds = 50;

std::string Trimmed(const std::string& text) {
  std::size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

// The whole text must be a number: "200" gives 200, while "200x" stops strtoll early and gives
// `otherwise`.
long long NumberOr(const std::string& text, long long otherwise) {
  if (text.empty()) return otherwise;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' ? value : otherwise;
}

}  // namespace

UnitFile::UnitFile(const std::string& text) { Add(text); }

void UnitFile::Add(const std::string& text) {
  // The section starts empty on each call, so a drop-in has to name its section again before its
  // keys.
  std::string section;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Only the first '=' splits the line, so "Environment=A=B" stores "A=B" under the key
    // Environment.
    std::vector<std::string>& values =
        values_[section + "." + Trimmed(line.substr(0, equals))];
    const std::string value = Trimmed(line.substr(equals + 1));
    // A drop-in with "ExecStart=" and then "ExecStart=/bin/b" leaves just /bin/b, whatever the
    // file listed before.
    if (value.empty()) {
      values.clear();
    } else {
      values.push_back(value);
    }
  }
}

std::vector<std::string> UnitFile::Values(const std::string& section,
                                          const std::string& key) const {
  const auto found = values_.find(section + "." + key);
  return found == values_.end() ? std::vector<std::string>{} : found->second;
}

std::string UnitFile::Value(const std::string& section, const std::string& key,
                            const std::string& otherwise) const {
  const std::vector<std::string> values = Values(section, key);
  return values.empty() ? otherwise : values.back();
}

UnitCommand ParseUnitCommand(const std::string& value) {
  UnitCommand command;
  std::size_t at = 0;
  while (at < value.size() && std::string("-@:+!").find(value[at]) != std::string::npos) {
    if (value[at] == '-') command.mayFail = true;
    ++at;
  }
  std::string word;
  // Kept apart from `word`, since a quoted "" is an argument though it has no characters. Quotes
  // may also open inside a word: a"b c"d becomes the single argument ab cd.
  bool inWord = false;
  for (char quote = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) command.argv.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no space after it to end it, so it is added here.
  if (inWord) command.argv.push_back(word);
  return command;
}

// "2min" splits into 2 and "min" and gives 120000; a bare "5" counts as seconds and gives 5000.
// Just one number and unit are read, so "1min 30s" gives -1.
long long UnitMilliseconds(const std::string& value) {
  std::size_t digits = 0;
  while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits]))) {
    ++digits;
  }
  if (digits == 0) return -1;
  const long long number = std::strtoll(value.substr(0, digits).c_str(), nullptr, 10);
  const std::string unit = Trimmed(value.substr(digits));
  const std::map<std::string, long long> scale = {
      {"", 1000}, {"s", 1000}, {"sec", 1000}, {"ms", 1}, {"min", 60000}, {"m", 60000},
      {"h", 3600000}};
  const auto found = scale.find(unit);
  return found == scale.end() ? -1 : number * found->second;
}

PathUnitStandIn::PathUnitStandIn(const UnitFile& path, const UnitFile& service,
                                 std::vector<std::string> environment)
    : globs_(path.Values("Path", "PathExistsGlob")),
      folder_(service.Value("Service", "WorkingDirectory", "/")),
      environment_(std::move(environment)),
      startIntervalMs_(UnitMilliseconds(service.Value("Unit", "StartLimitIntervalSec", "10s"))),
      startBurst_(NumberOr(service.Value("Unit", "StartLimitBurst"), 5)),
      triggerIntervalMs_(UnitMilliseconds(path.Value("Path", "TriggerLimitIntervalSec", "2s"))),
      triggerBurst_(NumberOr(path.Value("Path", "TriggerLimitBurst"), 200)) {
  for (const std::string& line : service.Values("Service", "ExecStart")) {
    commands_.push_back(ParseUnitCommand(line));
  }
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // systemd watches the folder a glob's files appear in for every way a
  // file comes or goes there.
  for (const std::string& glob : globs_) {
    const std::string folder = glob.substr(0, glob.rfind('/'));
    if (inotify_ < 0 ||
        inotify_add_watch(inotify_, folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                              IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      stopped_ = "cannot watch " + folder;
    }
  }
  if (globs_.empty()) stopped_ = "the path unit names no PathExistsGlob=";
  if (commands_.empty()) stopped_ = "the service names no ExecStart=";
  // The thread starts last because Watch() uses the commands and the inotify descriptor at once.
  // After a setup failure there is no thread, and Stopped() gives the reason.
  if (stopped_.empty()) thread_ = std::thread([this] { Watch(); });
}

PathUnitStandIn::~PathUnitStandIn() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The lock is released before this join, as Watch() takes the same mutex to read `stop_` and
  // would otherwise never end. The descriptor is closed only afterwards, since the thread polls
  // it.
  if (thread_.joinable()) thread_.join();
  if (inotify_ >= 0) close(inotify_);
}

std::vector<ServiceRun> PathUnitStandIn::Runs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_;
}

std::string PathUnitStandIn::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

bool PathUnitStandIn::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool PathUnitStandIn::AnyMatch() const {
  for (const std::string& pattern : globs_) {
    glob_t found{};
    const int result = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
    globfree(&found);
    // No match and a failed glob() both count as nothing there.
    if (result == 0) return true;
  }
  return false;
}

// systemd's rate limit: `burst` starts in an interval that begins at the
// first of them.
bool PathUnitStandIn::Admit(std::vector<Clock::time_point>& starts, long long intervalMs,
                            long long burst, const char* what) {
  // With a burst of 5 in 10000 ms, starts at 0, 1, 2, 3 and 4 s pass and one at 9 s is refused;
  // had it come at 10.5 s, the list would be cleared and a new interval begun. An interval or
  // burst of zero or less turns the limit off.
  const Clock::time_point now = Clock::now();
  if (!starts.empty() && now - starts.front() > std::chrono::milliseconds(intervalMs)) {
    starts.clear();
  }
  if (intervalMs > 0 && burst > 0 && static_cast<long long>(starts.size()) >= burst) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = std::string(what) + ": " + std::to_string(burst) + " starts within " +
               std::to_string(intervalMs) + " ms";
    return false;
  }
  starts.push_back(now);
  return true;
}

// Runs without the mutex held, so Runs() and Running() can answer during a long command. The
// report of a command that ends the run early is still kept, as the last one.
ServiceRun PathUnitStandIn::RunService() const {
  ServiceRun run;
  run.ok = true;
  for (const UnitCommand& command : commands_) {
    run.commands.push_back(RunTool(command.argv, folder_, kCommandHang, environment_));
    const ToolReport& report = run.commands.back();
    if (!command.mayFail && !(report.finished && report.code == 0)) {
      run.ok = false;
      break;
    }
  }
  return run;
}

// The watches exist before the first look at the globs, so a file already there is found by
// AnyMatch() and one that arrives just after it leaves an event for poll().
void PathUnitStandIn::Watch() {
  std::vector<Clock::time_point> starts, triggers;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    if (AnyMatch()) {
      // The trigger is counted first, so a refusal there uses up no service start. Either refusal
      // ends the thread for good.
      if (!Admit(triggers, triggerIntervalMs_, triggerBurst_, "the path unit's trigger limit") ||
          !Admit(starts, startIntervalMs_, startBurst_, "the service's start limit")) {
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
      }
      ServiceRun run = RunService();
      // The run is added and the flag cleared under one lock, so a caller that sees Running() turn
      // false finds that run in Runs().
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back(std::move(run));
      running_ = false;
      continue;  // the globs looked at again at once
    }
    pollfd events{inotify_, POLLIN, 0};
    if (poll(&events, 1, kStopPollMilliseconds) > 0) {
      char drained[4096];
      // What the events say is not used; they are emptied out so the next poll() waits again. The
      // descriptor is non-blocking, so read() fails once the queue is empty and ends the loop.
      while (read(inotify_, drained, sizeof drained) > 0) {
      }
    }
  }
}
