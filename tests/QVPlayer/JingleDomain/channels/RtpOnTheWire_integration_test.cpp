// What the RTP channels put on the wire, as tshark decodes it from the
// loopback hop between the RTP library and the relay: payload type 0, one
// sequence number after another, and the time stamps the channels give
// (sound: 50 more per packet of two frames; video: 8 more per frame, the
// same for every fragment of it).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/QVJingleSoundChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleVideoChannel.h"
#include "tests/QVPlayer/JingleDomain/channels/RtpChannelTestSupport.h"
#include "tests/support/TsharkCapture.h"

namespace {

const std::vector<std::string> kFields = {"rtp.p_type", "rtp.seq", "rtp.timestamp"};

// Checks the rows against the expected time stamps and returns nothing.
void ExpectRtp(const std::vector<std::vector<std::string>>& rows,
               const std::vector<unsigned long>& time_stamps) {
  ASSERT_EQ(rows.size(), time_stamps.size());
  const unsigned long first_sequence = std::stoul(rows[0][1]);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i][0], "0");
    EXPECT_EQ(std::stoul(rows[i][1]), (first_sequence + i) % 65536);
    EXPECT_EQ(std::stoul(rows[i][2]), time_stamps[i]);
  }
}

TEST(RtpOnTheWireTest, SoundPacketsCarryTwoFramesEach) {
  qvjingle::QVJingleSoundChannel sender(true);
  ASSERT_TRUE(sender.ok());
  qvtest::DirectInterface out(nullptr);
  sender.SetInterface(&out);
  sender.SetSend(2);
  qvtest::TsharkCapture capture(sender.relay_port(), kFields, 3);
  if (!capture.WaitUntilCapturing()) GTEST_SKIP() << capture.Why();

  size_t written = 0;
  int error = 0;
  for (int frame = 0; frame < 6; ++frame) {
    const std::string gate_frame = qvtest::GateFrame(std::string(30 + frame, 's'));
    ASSERT_EQ(sender.WriteAll(gate_frame.data(), gate_frame.size(), &written, &error),
              talk_base::SR_SUCCESS);
  }
  ExpectRtp(capture.Rows(), {50, 100, 150});
  sender.SetInterface(nullptr);
}

TEST(RtpOnTheWireTest, VideoFragmentsShareTheirFramesTimeStamp) {
  qvjingle::QVJingleVideoChannel sender(true);
  ASSERT_TRUE(sender.ok());
  qvtest::DirectInterface out(nullptr);
  sender.SetInterface(&out);
  sender.SetSend(true);
  // 5000 bytes make three fragments of at most 2016 bytes.
  qvtest::TsharkCapture capture(sender.relay_port(), kFields, 6);
  if (!capture.WaitUntilCapturing()) GTEST_SKIP() << capture.Why();

  const std::string frame(5000, 'v');
  size_t written = 0;
  int error = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(sender.WriteAll(frame.data(), frame.size(), &written, &error), talk_base::SR_SUCCESS);
    EXPECT_EQ(written, frame.size());
  }
  ExpectRtp(capture.Rows(), {8, 8, 8, 16, 16, 16});
  sender.SetInterface(nullptr);
}

}  // namespace
