/*
 * Checks LineOutput against real pipes and socket pairs: which bytes reach the other end, how much
 * the queue accepts, and when a write gives up. Bytes are queued first and sent by WriteAll, so
 * the test of the queue's size needs no descriptor at all and leaves it at -1.
 */
#include "line/line_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "line/line_deadline.h"
#include "line/line_test_support.h"

namespace {

std::string ReadAll(int fd) {
  std::string got;
  char chunk[4096];
  // Reads to the end of the stream, so the writing end must be closed first or the last read would
  // block.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  return got;
}

TEST(LineOutput, SendsWhatIsQueuedAsTheLineSpeaks) {
  const struct {
    const char* name;
    bool utf8;
    bool socket;
    std::string queued;  // as it stands
    std::string encoded;  // CP437, encoded for the line
    std::string sent;
  } cases[] = {
      {"CP437 as it is", false, false, "\x1b[0m", "\x82\xFF", "\x1b[0m\x82\xFF"},
      {"UTF-8", true, false, "", "\x82", "\xC3\xA9"},
      // On telnet 255 is doubled; what is queued as it stands is not.
      {"telnet", false, true, "\xFF\xFB\x01", "a\xFF", "\xFF\xFB\x01" "a\xFF\xFF"},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    LineOutput output(-1);
    output.Open(ends[0], c.utf8, c.socket);
    PlainWaits waits;
    EXPECT_EQ(output.Queue(c.queued.data(), c.queued.size()), c.queued.size());
    // Encode appends behind what Queue put there, so `sent` is the two parts in that order.
    EXPECT_EQ(output.Encode(c.encoded.data(), c.encoded.size()),
              c.encoded.size());
    EXPECT_TRUE(output.WriteAll(waits.Deadline(), waits)) << c.name;
    close(ends[0]);
    EXPECT_EQ(ReadAll(ends[1]), c.sent) << c.name;
    close(ends[1]);
  }
}

TEST(LineOutput, TakesNoMoreThanFitsAndSaysSo) {
  LineOutput output(-1);
  const std::string screen(10000, 'x');
  const std::size_t taken = output.Queue(screen.data(), screen.size());
  // The queue holds 8192 bytes, so 10000 are cut to 8192, and a further byte is refused with 0.
  EXPECT_LT(taken, screen.size());
  EXPECT_EQ(output.room(), 0u);
  EXPECT_EQ(output.Queue("y", 1), 0u);
  output.Clear();
  EXPECT_EQ(output.room(), taken);
}

TEST(LineOutput, ALineThatStopsTakingOutputFailsByTheLimit) {
  const struct {
    const char* name;
    bool socket;
    bool readerOpen;
  } cases[] = {
      {"a full pipe", false, true},
      {"a full socket", true, true},
      {"a socket nobody reads any more", true, false},
  };
  for (const auto& c : cases) {
    int ends[2];
    if (c.socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    } else {
      ASSERT_EQ(pipe(ends), 0);
      // LineOutput uses a plain write on a pipe, which would block on a full one without this
      // flag; a socket gets MSG_DONTWAIT with each send instead.
      ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    }
    const int writer = c.socket ? ends[0] : ends[1];
    const int reader = c.socket ? ends[1] : ends[0];
    if (!c.readerOpen) close(reader);
    LineOutput output(-1);
    output.Open(writer, false, c.socket);
    PlainWaits waits;
    // 8000 bytes fit in the 8192-byte queue, and a successful WriteAll empties it, so each round
    // offers a whole screen.
    const std::string screen(8000, 'x');
    bool failed = false;
    // A full line takes some and then nothing: within a bounded number of
    // screens a write must fail, at the deadline that has passed already.
    for (int i = 0; i < 1000 && !failed; ++i) {
      output.Queue(screen.data(), screen.size());
      // With the limit at now, the first EAGAIN finds it passed and returns false without a wait.
      // With the reader closed, send fails outright in the first round.
      failed = !output.WriteAll(MonotonicNanoseconds(), waits);
    }
    EXPECT_TRUE(failed) << c.name;
    close(writer);
    if (c.readerOpen) close(reader);
  }
}

}  // namespace
