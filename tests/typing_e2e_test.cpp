// End-to-end: what a caller types that looks like something else on the line.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "line/key_decoder.h"
#include "tests/wall_fixture.h"

namespace {

struct LookAlikeCase {
  const char* label;
  Line line;
  std::string typed;  // before the answer, none of it an answer

  friend void PrintTo(const LookAlikeCase& c, std::ostream* os) {
    *os << c.label;
  }
};

// On a PC terminal Alt+255 types the byte of a telnet IAC, and Alt+250 after
// it those of an IAC SB. On a line that is not telnet they are no telnet at
// all; on a socket, a client that is no telnet (a plain TCP one) sends no
// IAC SE after them: either way the keys after them must count, on a
// socket once the subnegotiation's limit is passed, not at the idle limit.
std::string UnendedSubnegotiation() {
  std::string typed = "\xFF\xFA";
  while (typed.size() < 2 + KeyDecoder::kSubnegotiationLimit) typed += "hello ";
  typed.resize(2 + KeyDecoder::kSubnegotiationLimit);
  return typed;
}

class LooksLikeTelnet : public WallRun,
                        public ::testing::WithParamInterface<LookAlikeCase> {};

TEST_P(LooksLikeTelnet, KeysTypedAfterItStillCount) {
  const LookAlikeCase& c = GetParam();
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(kPlainLocale, c.line);
  ASSERT_FALSE(HasFailure());

  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type(c.typed + "y"));
  ASSERT_TRUE(session->WaitForOutput("Yes", kShowTimeout, asked))
      << "the answer was swallowed: " << Escaped(session->output());
  ASSERT_TRUE(session->WaitForOutput(NameField(), kShowTimeout, asked))
      << Escaped(session->output());

  const Entry typedEntry{"ff fa", "typed after 255 250"};
  ASSERT_TRUE(session->Type(typedEntry.name + "\r" + typedEntry.text + "\r"));
  const ExitReport report = session->Wait(kRunTimeout);
  ExpectCleanExit(report);
  EXPECT_EQ(board_.ReadSettings(), SettingsText(Rolled(wall, typedEntry), "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LooksLikeTelnet,
    ::testing::Values(
        LookAlikeCase{"SubnegotiationOnASocket", Line::kSocket,
                      UnendedSubnegotiation()},
        LookAlikeCase{"A255OnATerminal", Line::kTerminal, "\xFF"},
        LookAlikeCase{"A255OnAPipe", Line::kPipe, "\xFF"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
