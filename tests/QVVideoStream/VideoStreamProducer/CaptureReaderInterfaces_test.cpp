/*
 * Checks what the capture reader and render base classes do when a subclass overrides nothing. One
 * test runs a table of calls, turns the exception of each into its text and compares that with a
 * message built from the operation's name. The other covers the operations that have a harmless
 * default answer and must not throw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/AudioRender.h"
#include "QVVideoStream/VideoStreamProducer/CaptureReaderError.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameRender.h"

namespace {

// Readers that supply nothing, so every base operation is reached.
class BareVideoReader : public VideoFrameReader {};
class BareAudioReader : public AudioReader {};

struct AbstractCall {
  std::string operation;
  std::function<void()> call;
};

// Only CaptureReaderError is turned into text; an exception of another type passes through and
// fails the test. A call that returns normally yields a text that matches no expected message.
std::string ReasonOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CaptureReaderError& error) {
    return error.what();
  }
  return "nothing thrown";
}

TEST(CaptureReaderInterfaces, OperationsWithoutOverrideNameThemselves) {
  BareVideoReader video;
  BareAudioReader audio;
  VideoFrameRender videoRender;
  AudioRender audioRender;
  // The lambdas hold references to the four objects above, so the table must not outlive them.
  // Reconfigure without arguments belongs here because it throws, while the overload with two
  // arguments is optional and is checked in the next test.
  const std::vector<AbstractCall> calls = {
      {"Start", [&] { video.Start(); }},
      {"Stop", [&] { video.Stop(); }},
      {"Suspend", [&] { video.Suspend(); }},
      {"Resume", [&] { video.Resume(); }},
      {"GetFrameSize", [&] { video.GetFrameSize(); }},
      {"OnReconfigure", [&] { video.OnReconfigure(1, 2); }},
      {"Reconfigure", [&] { video.Reconfigure(); }},
      {"InitWith", [&] { audio.InitWith(48000); }},
      {"Start", [&] { audio.Start(); }},
      {"Stop", [&] { audio.Stop(); }},
      {"Suspend", [&] { audio.Suspend(); }},
      {"Resume", [&] { audio.Resume(); }},
      {"Read", [&] { audio.Read(nullptr); }},
      {"Init", [&] { videoRender.Init(QVSRect{0, 0, 1, 1}); }},
      {"RenderFrame", [&] { videoRender.RenderFrame(nullptr); }},
      {"GetRenderView", [&] { videoRender.GetRenderView(); }},
      {"InitWith", [&] { audioRender.InitWith(48000); }},
      {"Render", [&] { audioRender.Render(nullptr, 0); }},
  };
  for (const AbstractCall& entry : calls) {
    EXPECT_EQ(ReasonOf(entry.call), "You must override " + entry.operation + " in a subclass");
  }
}

TEST(CaptureReaderInterfaces, OptionalOperationsAnswerWithoutThrowing) {
  BareVideoReader video;
  const QVSRect rect{0, 0, 64, 32};
  EXPECT_EQ(video.GetFrameBufferList(), nullptr);
  EXPECT_FALSE(video.CaptureFrameToFrameBuffer(nullptr, rect, rect, rect));
  EXPECT_FALSE(video.CaptureFrameToPixelBuffer(nullptr, rect, rect, rect));
  EXPECT_NO_THROW(video.Reconfigure(1, 2));
  EXPECT_TRUE(video.Init());

  BareAudioReader audio;
  // This has to stop the test on null, since the next line reads through the pointer.
  ASSERT_NE(audio.GetAudioConfig(), nullptr);
  EXPECT_EQ(audio.GetAudioConfig()->SamplesPerSec, 0);
}

}  // namespace
