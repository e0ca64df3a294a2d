// End-to-end: what a caller types that looks like something else on the line.

#include <string>

#include <gtest/gtest.h>

#include "line/key_decoder.h"
#include "tests/wall_fixture.h"

namespace {

// On a PC terminal Alt+255 and Alt+250 send the bytes of a telnet IAC SB. On
// a line that is not telnet no IAC SE follows: the keys after them must come
// back once the subnegotiation's limit is passed, not at the idle limit.
TEST_F(WallRun, KeysTypedAfterTheBytesOfATelnetSubnegotiationStillCount) {
  const Wall wall = SampleWall();
  WriteBoard(wall);
  auto session = StartAtQuestion(kPlainLocale);
  ASSERT_FALSE(HasFailure());

  // As many keys as the limit lets the decoder take, none of them an answer.
  std::string typed = "\xFF\xFA";
  while (typed.size() < 2 + KeyDecoder::kSubnegotiationLimit) typed += "hello ";
  typed.resize(2 + KeyDecoder::kSubnegotiationLimit);
  const std::size_t asked = session->output().size();
  ASSERT_TRUE(session->Type(typed + "y"));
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

}  // namespace
