#include "wall/settings_table.h"

#include <cstdint>
#include <cstring>

#include "text/decimal.h"

namespace {

// The number from 1 to `count` that `digits` (`length` bytes) spell as the
// keys write it, with no zero in front; 0 for anything else.
int KeyNumber(const char* digits, std::size_t length, int count) {
  int n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (digits[i] < '0' || digits[i] > '9' || (i == 0 && digits[i] == '0') ||
        i >= 2) {
      return 0;
    }
    n = n * 10 + (digits[i] - '0');
  }
  return n <= count ? n : 0;
}

// The place of the key `key` (`length` bytes, not terminated); -1 for a key
// that is not kept. Read as the keys are made, a word and a number, rather
// than compared with each key in turn: it runs for every line of the file
// and for every key the wall asks for.
int Slot(const char* key, std::size_t length) {
  int first = 0;
  for (const SettingsKeys& keys : kSettingsKeys) {
    const std::size_t word = std::strlen(keys.word);
    if (length >= word && std::memcmp(key, keys.word, word) == 0) {
      if (keys.count == 0) return length == word ? first : -1;
      const int n = KeyNumber(key + word, length - word, keys.count);
      return n == 0 ? -1 : first + n - 1;
    }
    first += keys.count == 0 ? 1 : keys.count;
  }
  return -1;
}

// The group of key number `slot`, and the key's number in it (0 for none).
const SettingsKeys& Group(int slot, int& n) {
  for (const SettingsKeys& keys : kSettingsKeys) {
    const int size = keys.count == 0 ? 1 : keys.count;
    if (slot < size) {
      n = keys.count == 0 ? 0 : slot + 1;
      return keys;
    }
    slot -= size;
  }
  n = 0;
  return kSettingsKeys[0];
}

// Text appended in a fixed buffer; what does not fit is left out.
class Writer {
 public:
  explicit Writer(char (&out)[kSettingsFileCapacity]) : out_(out) {}

  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Put(const char* bytes, std::size_t length) {
    const std::size_t room = kSettingsFileCapacity - 1 - length_;
    if (length > room) length = room;
    std::memcpy(out_ + length_, bytes, length);
    length_ += length;
    out_[length_] = '\0';
  }

  std::size_t length() const { return length_; }

 private:
  char* out_;
  std::size_t length_ = 0;
};

}  // namespace

char* SettingsValue(WallState& state, int slot) {
  if (slot < kWallSize) return state.list.entries[slot].name;
  if (slot < 2 * kWallSize) return state.list.entries[slot - kWallSize].text;
  return state.pauseSetting;
}

const char* SettingsValue(const WallState& state, int slot) {
  return SettingsValue(const_cast<WallState&>(state), slot);
}

int SettingsKey(int slot, char (&key)[16]) {
  int n = 0;
  const SettingsKeys& keys = Group(slot, n);
  const std::size_t length = std::strlen(keys.word);
  std::memcpy(key, keys.word, length);
  std::size_t end = length;
  if (n > 0) end += PutDecimal(static_cast<std::uint32_t>(n), key + length);
  key[end] = '\0';
  return keys.limit;
}

void TakeWall(const SettingsReader& table, WallState& state) {
  ReadWall([&table](const char* key, char* buffer,
                    int limit) { table.Get(key, buffer, limit); },
           state);
}

std::size_t FormatSettingsFile(const WallState& state,
                               char (&out)[kSettingsFileCapacity]) {
  Writer w(out);
  char key[16];
  int slot = 0;
  for (const SettingsKeys& keys : kSettingsKeys) {
    w.Put(keys.heading);
    for (int i = 0; i < (keys.count == 0 ? 1 : keys.count); ++i, ++slot) {
      SettingsKey(slot, key);
      w.Put(key);
      w.Put(" = ");
      w.Put(SettingsValue(state, slot));
      w.Put("\n");
    }
  }
  return w.length();
}

void SettingsTable::Clear() {
  for (bool& found : found_) found = false;
  lineLength_ = 0;
  lineCut_ = false;
}

void SettingsTable::Feed(const char* bytes, std::size_t length) {
  while (length > 0) {
    const void* end = std::memchr(bytes, '\n', length);
    const std::size_t piece =
        end == nullptr
            ? length
            : static_cast<std::size_t>(static_cast<const char*>(end) - bytes);
    const std::size_t room = sizeof line_ - lineLength_;
    const std::size_t kept = piece < room ? piece : room;
    std::memcpy(line_ + lineLength_, bytes, kept);
    lineLength_ += kept;
    if (kept < piece) lineCut_ = true;
    if (end == nullptr) return;
    EndLine();
    bytes += piece + 1;
    length -= piece + 1;
  }
}

void SettingsTable::Finish() {
  if (lineLength_ > 0 || lineCut_) EndLine();
}

void SettingsTable::EndLine() {
  std::size_t length = lineLength_;
  // A cut line has lost its end, and with it any CR; its value is cut anyway.
  if (!lineCut_ && length > 0 && line_[length - 1] == '\r') --length;
  lineLength_ = 0;
  lineCut_ = false;

  if (length == 0 || line_[0] == ';') return;
  // A " = " further in has a key before it that is not kept.
  std::size_t keyLength = 0;
  while (keyLength <= kLongestKey && keyLength + 3 <= length &&
         !(line_[keyLength] == ' ' && line_[keyLength + 1] == '=' &&
           line_[keyLength + 2] == ' ')) {
    ++keyLength;
  }
  if (keyLength > kLongestKey || keyLength + 3 > length) return;
  const int slot = Slot(line_, keyLength);
  if (slot < 0 || found_[slot]) return;  // the first line with a key counts

  found_[slot] = true;
  std::size_t valueLength = length - keyLength - 3;
  if (valueLength > static_cast<std::size_t>(kMaxValueLength)) {
    valueLength = kMaxValueLength;
  }
  std::memcpy(values_[slot], line_ + keyLength + 3, valueLength);
  values_[slot][valueLength] = '\0';
}

void SettingsTable::Get(const char* key, char* buffer, int limit) const {
  if (limit < 0) limit = 0;
  buffer[0] = '\0';
  const int slot = Slot(key, std::strlen(key));
  if (slot < 0 || !found_[slot]) return;
  const char* value = values_[slot];
  int n = 0;
  while (n < limit && value[n] != '\0') {
    buffer[n] = value[n];
    ++n;
  }
  buffer[n] = '\0';
}

void LoadWall(HostServices& host, WallState& state) {
  ReadWall(
      [&host](const char* key, char* buffer, int limit) {
        host.ReadSetting(kSettingsName, key, buffer, limit);
      },
      state);
}
