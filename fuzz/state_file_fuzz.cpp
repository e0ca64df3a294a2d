// QUIPWALL.NET of any bytes, as a disk fault, a hand edit or a version
// before may leave it: the reader never reads past them, every number it
// takes is within its bounds (a 32-bit serial, times of the dates a
// message can carry and never past the clock by more than a line may be,
// zones within a day), every handle and text is one a row of the wall can
// hold, and what it took is written and read back the same, undamaged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/state_file.h"
#include "text/printable.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireRowText(const char* text, std::size_t limit) {
  const std::size_t length = std::strlen(text);
  Require(length > 0 && length <= limit);
  for (std::size_t i = 0; i < length; ++i) {
    Require(IsPrintableByte(static_cast<unsigned char>(text[i])));
  }
}

constexpr long long kNow = 1798085106;

NetState state, again;
char text[kNetStateFileLimit];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > kNetStateFileLimit) return 0;
  StateDamage damage;
  const int read = ReadNetState(reinterpret_cast<const char*>(data), size,
                                kNow, state, damage);
  Require(read == 0 || (read == kStateDamaged && damage.line > 0));
  Require(state.serial <= 0xFFFFFFFFUL);
  Require(state.rowCount >= 0 && state.rowCount <= kWallSize);
  Require(state.postCount >= 0 && state.postCount <= kPendingLimit);
  for (int i = 0; i < state.rowCount; ++i) {
    const RankedLine& row = state.rows[i];
    Require(row.time >= kEarliestTime && row.time <= kNow + kAheadSeconds);
    Require(std::strlen(row.msgId) <= kMsgIdLimit);
    RequireRowText(row.entry.name, kNameLimit);
    RequireRowText(row.entry.text, kTextLimit);
  }
  for (int i = 0; i < state.postCount; ++i) {
    const PendingPost& post = state.posts[i];
    Require(post.serial <= 0xFFFFFFFFUL);
    Require(post.time >= kEarliestTime && post.time <= kNow + kAheadSeconds);
    Require(post.utcOffsetMinutes > -24 * 60 && post.utcOffsetMinutes < 24 * 60);
    Require(post.record.nanoseconds >= 0 && post.record.nanoseconds < 1000000000);
    RequireRowText(post.entry.name, kNameLimit);
    RequireRowText(post.entry.text, kTextLimit);
  }
  const std::size_t length = FormatNetState(state, text);
  Require(ReadNetState(text, length, kNow, again, damage) == 0);
  Require(again.serial == state.serial && again.rowCount == state.rowCount &&
          again.postCount == state.postCount);
  for (int i = 0; i < state.rowCount; ++i) {
    Require(again.rows[i].time == state.rows[i].time &&
            again.rows[i].seenId == state.rows[i].seenId &&
            std::strcmp(again.rows[i].msgId, state.rows[i].msgId) == 0);
  }
  for (int i = 0; i < state.postCount; ++i) {
    Require(again.posts[i].serial == state.posts[i].serial &&
            again.posts[i].time == state.posts[i].time &&
            again.posts[i].record == state.posts[i].record);
  }
  return 0;
}
