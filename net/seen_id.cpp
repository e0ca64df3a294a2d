#include "net/seen_id.h"

#include <cstring>

namespace {

// FNV-1a, 64 bits, over a kind's letter and the fields, NUL between.
class Hash {
 public:
  explicit Hash(char kind) { Add(&kind, 1); }
  void Add(const char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      value_ ^= static_cast<unsigned char>(bytes[i]);
      value_ *= 0x100000001b3ULL;
    }
  }
  void AddField(const char* text) { Add(text, std::strlen(text) + 1); }
  // 0 is never an id.
  std::uint64_t value() const { return value_ == 0 ? 1 : value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::uint64_t SeenIdOfMsgId(const char* msgId) {
  Hash hash('M');
  hash.AddField(msgId);
  return hash.value();
}

std::uint64_t SeenIdOfMsgId(const char* msgId, std::size_t length) {
  Hash hash('M');
  hash.Add(msgId, length);
  hash.Add("", 1);  // as the field's end, as AddField hashes it
  return hash.value();
}

std::uint64_t SeenIdOfContent(const char* origin, const char* date,
                              const char* from, const char* text,
                              std::size_t textLength) {
  Hash hash('C');
  hash.AddField(origin);
  hash.AddField(date);
  hash.AddField(from);
  hash.Add(text, textLength);
  return hash.value();
}
