/*
 * Runs CamMacAudioReader against a fake set of audio devices and checks which input it opens,
 * which formats it takes and what packets it emits. A test adds devices to the shared set, makes
 * the reader with a callback that returns this set, calls Init, and then reads the outcome from
 * the reader and from the set's latest capture stream. The chosen microphone's name goes another
 * way, as a notification through the process-wide NotificationManager, so the fixture posts a
 * neutral value before and after each test.
 */
#include "QVCam/CamMacAudioReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "base/sigslot.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "platform/audio/FakeAudioCaptureStream.h"
#include "platform/audio/FakeAudioDeviceSet.h"

namespace {

using qvplatform::AudioDevice;
using qvplatform::AudioDirection;
using qvplatform::FakeAudioDeviceSet;

constexpr const char* kAudioSourceKey = "QV_Cam_Config_Audio_Source";

// The posted name outlasts the call: the choice tests post it before the reader exists and still
// expect it to be used. A name left behind would therefore steer the next test's reader.
void PostAudioSource(const std::string& name) {
  QVObjMap data;
  data["VALUE"] = QVObj(name);
  NotificationManager::Instance()->PostNotification(kAudioSourceKey, data);
}

// One channel at 44100 is a format the reader accepts, so tests about other matters need to give
// just an id and a name.
AudioDevice Input(const std::string& id, const std::string& name, uint32_t channels = 1, uint32_t rate = 44100) {
  return {id, name, AudioDirection::Input, channels, rate};
}

// Keeps what the reader emits.
class PacketRecorder : public sigslot::has_slots<> {
 public:
  // The payload is read as a tAudioPackage during the call and plain values are copied out, so
  // nothing points into the packet once the signal returns. A packet without data adds to the
  // vectors and leaves the sample fields as the previous packet set them.
  void OnData(int kind, void* payload) {
    const auto* packet = static_cast<const tAudioPackage*>(payload);
    kinds.push_back(kind);
    sizes.push_back(packet->Size);
    if (!packet->Data) {
      withData.push_back(false);
      return;
    }
    withData.push_back(true);
    buffers = packet->Data->numberBuffers;
    // The sound is expected as one buffer of floats per channel, left in buffer 0 and right in
    // buffer 1.
    const auto* left = static_cast<const float*>(packet->Data->buffers[0].data);
    const auto* right = static_cast<const float*>(packet->Data->buffers[1].data);
    firstLeft = left[0];
    firstRight = right[0];
  }
  std::vector<int> kinds;
  std::vector<uint32_t> sizes;
  std::vector<bool> withData;
  uint32_t buffers = 0;
  float firstLeft = 0, firstRight = 0;
};

class CamMacAudioReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { PostAudioSource(""); }
  void TearDown() override {
    // The reader is destroyed before the setting is reset, so the reset is not forwarded to it as
    // a change.
    reader_.reset();
    PostAudioSource("");
  }
  CamMacAudioReader& MakeReader() {
    // The callback holds the fixture's address and reads devices_ when it is called, so the
    // fixture must outlive the reader. TearDown sees to that.
    reader_ = std::make_unique<CamMacAudioReader>([this] { return devices_; });
    return *reader_;
  }

  std::shared_ptr<FakeAudioDeviceSet> devices_ = std::make_shared<FakeAudioDeviceSet>();
  std::unique_ptr<CamMacAudioReader> reader_;
};

// The field selected holds a name, or the beginning of one, while defaultInput and chosen hold
// device ids.
struct ChoiceCase {
  std::string name;
  std::vector<AudioDevice> devices;
  std::string defaultInput;
  std::string selected;
  std::string chosen;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its name instead
// of dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class DeviceChoiceTest : public CamMacAudioReaderTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DeviceChoiceTest, FallsBackFromTheChosenMicrophone) {
  const ChoiceCase& c = GetParam();
  for (const AudioDevice& device : c.devices) devices_->AddDevice(device);
  // The output is there to be passed over. Its name begins with Built-in like the preferred
  // inputs, so a reader that ignored the direction could land on it.
  devices_->AddDevice({"speakers", "Built-in Output", AudioDirection::Output, 2, 48000});
  // Setting the initial default does not count as a change, so the count checked at the end covers
  // what the reader itself did.
  if (!c.defaultInput.empty()) devices_->SetInitialDefault(AudioDirection::Input, c.defaultInput);
  PostAudioSource(c.selected);
  CamMacAudioReader& reader = MakeReader();
  ASSERT_TRUE(reader.Init());
  ASSERT_TRUE(reader.GetInputDevice().has_value());
  EXPECT_EQ(reader.GetInputDevice()->id, c.chosen);
  EXPECT_EQ(devices_->LatestCaptureStream()->deviceId(), c.chosen);
  // Picking a microphone concerns this reader alone; the system's default input must stay what it
  // was.
  EXPECT_EQ(devices_->DefaultChanges(AudioDirection::Input), 0);
}

// The USB device comes first in the list and the cases make the webcam the default, so a result of
// mic can come from neither the list order nor the default.
const std::vector<AudioDevice> kDesk = {Input("usb", "USB Headset Microphone"), Input("mic", "Built-in Microphone"),
                                        Input("line", "Built-in Input"), Input("webcam", "Webcam Audio")};

// The cases walk down the order of preference by taking candidates away. USB Headset is a prefix
// of USB Headset Microphone and gives usb. In the last case no name matches and both built-in
// inputs are absent, so webcam wins as the default although usb stands before it in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceChoiceTest,
    ::testing::Values(ChoiceCase{"TheChosenOneByNamePrefix", kDesk, "webcam", "USB Headset", "usb"},
                      ChoiceCase{"AnUnknownNameFallsToTheBuiltInMicrophone", kDesk, "webcam", "Nothing", "mic"},
                      ChoiceCase{"NoNameMeansTheBuiltInMicrophone", kDesk, "webcam", "", "mic"},
                      ChoiceCase{"ThenTheBuiltInInput",
                                 {Input("line", "Built-in Input"), Input("webcam", "Webcam Audio")}, "webcam",
                                 "Nothing", "line"},
                      ChoiceCase{"ThenTheSystemsDefaultInput",
                                 {Input("usb", "USB Headset Microphone"), Input("webcam", "Webcam Audio")},
                                 "webcam", "Nothing", "webcam"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CamMacAudioReaderTest, InitFailsWithoutAnInputDeviceOrServer) {
  devices_->AddDevice({"speakers", "Built-in Output", AudioDirection::Output, 2, 48000});
  EXPECT_FALSE(MakeReader().Init());
  // Here the callback yields no device set at all, which Init must also report as a plain failure.
  // The new reader is constructed before the assignment destroys the old one, so two exist for a
  // moment.
  reader_ = std::make_unique<CamMacAudioReader>([] { return nullptr; });
  EXPECT_FALSE(reader_->Init());
}

struct FormatCase {
  std::string name;
  uint32_t channels;
  uint32_t rate;
  bool accepted;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DeviceFormatTest : public CamMacAudioReaderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DeviceFormatTest, TakesMonoOrStereoAt32To48Kilohertz) {
  const FormatCase& c = GetParam();
  devices_->AddDevice(Input("mic", "Built-in Microphone", c.channels, c.rate));
  CamMacAudioReader& reader = MakeReader();
  ASSERT_EQ(reader.Init(), c.accepted);
  if (!c.accepted) return;
  const tAudioConfig* config = reader.GetAudioConfig();
  EXPECT_EQ(config->SamplesPerSec, static_cast<int32_t>(c.rate));
  EXPECT_EQ(config->BitsPerSample, 32);
  // A mono device is reported as two channels as well: the layout handed on does not follow the
  // device, whereas the rate does.
  EXPECT_EQ(config->Channels, 2);
  // Two channels of 32-bit samples make 2 x 4 = 8 bytes.
  EXPECT_EQ(config->BlockAlign, 8);
  EXPECT_EQ(config->FrameSize, 512);
  EXPECT_EQ(config->PCMFormat, 0);
  EXPECT_EQ(devices_->LatestCaptureStream()->format().sampleRate, c.rate);
}

// Each refused case breaks one limit and keeps to the other: six channels at 48000, or one or two
// channels at 16000 or 96000.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceFormatTest,
                         ::testing::Values(FormatCase{"Mono", 1, 44100, true}, FormatCase{"Stereo", 2, 48000, true},
                                           FormatCase{"Lowest", 1, 32000, true},
                                           FormatCase{"Surround", 6, 48000, false},
                                           FormatCase{"TooFast", 2, 96000, false},
                                           FormatCase{"TooSlow", 1, 16000, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(CamMacAudioReaderTest, LargeFramesOnTheFeaturesBoard) {
  devices_->AddDevice(Input("mic", "Built-in Microphone"));
  QVFeatureBulletinBoard board;
  board.m_bLargeAudioFrames = true;
  ASSERT_TRUE(FacilityRegistry::Instance()->RegisterObject(QVFeatureBulletinBoard::kObjectName, &board));
  // The result is kept and asserted after unregistering. An ASSERT at this point would return at
  // once and leave the registry pointing at a board that has gone out of scope.
  const bool initialised = MakeReader().Init();
  FacilityRegistry::Instance()->UnregisterObject(QVFeatureBulletinBoard::kObjectName);
  ASSERT_TRUE(initialised);
  // Twice the 512 frames that the format cases expect without a board.
  EXPECT_EQ(reader_->GetAudioConfig()->FrameSize, 1024);
  EXPECT_EQ(devices_->LatestCaptureStream()->format().framesPerPacket, 1024u);
}

TEST_F(CamMacAudioReaderTest, EmitsStereoPacketsAndSilenceAsEmptyPackets) {
  devices_->AddDevice(Input("mic", "Built-in Microphone"));
  CamMacAudioReader& reader = MakeReader();
  ASSERT_TRUE(reader.Init());
  PacketRecorder recorder;
  // The recorder dies at the end of the test body, before TearDown destroys the reader. Its
  // has_slots base breaks the connection then, so the signal keeps no pointer to it.
  reader.SignalDataReady.connect(&recorder, &PacketRecorder::OnData);
  reader.Start();
  qvplatform::FakeAudioCaptureStream* stream = devices_->LatestCaptureStream();
  ASSERT_TRUE(stream->started());

  // Interleaved frames of two floats. The channels get different values so that a swap or a mix of
  // left and right would show.
  std::vector<float> frames(512 * 2);
  for (size_t i = 0; i < 512; ++i) {
    frames[2 * i] = 0.25f;
    frames[2 * i + 1] = -0.5f;
  }
  ASSERT_TRUE(stream->Feed(frames.data(), 512));
  // A gap still has to produce a packet, with size 0 and no data, so the receiver is told of the
  // silence.
  ASSERT_TRUE(stream->FeedGap(512));
  EXPECT_EQ(recorder.kinds, (std::vector<int>{1, 1}));
  // The size counts the bytes of one channel: 512 floats x 4 = 2048, not the 4096 of both
  // together.
  EXPECT_EQ(recorder.sizes, (std::vector<uint32_t>{512 * 4, 0}));
  EXPECT_EQ(recorder.withData, (std::vector<bool>{true, false}));
  EXPECT_EQ(recorder.buffers, 2u);
  EXPECT_EQ(recorder.firstLeft, 0.25f);
  EXPECT_EQ(recorder.firstRight, -0.5f);

  reader.Stop();
  EXPECT_FALSE(stream->started());
  EXPECT_EQ(devices_->DefaultChanges(AudioDirection::Input), 0);
  EXPECT_EQ(devices_->DefaultChanges(AudioDirection::Output), 0);
}

TEST_F(CamMacAudioReaderTest, ANewMicrophoneTakesEffectAtTheNextInit) {
  devices_->AddDevice(Input("mic", "Built-in Microphone"));
  devices_->AddDevice(Input("usb", "USB Headset Microphone"));
  CamMacAudioReader& reader = MakeReader();
  ASSERT_TRUE(reader.Init());
  EXPECT_EQ(reader.GetInputDevice()->id, "mic");
  // The change does not touch the device in use; the id stays mic until Init runs again.
  PostAudioSource("USB");
  EXPECT_EQ(reader.GetInputDevice()->id, "mic");
  // Init may be called again on the same reader and chooses afresh. USB is a prefix of USB Headset
  // Microphone, so the result is now usb.
  ASSERT_TRUE(reader.Init());
  EXPECT_EQ(reader.GetInputDevice()->id, "usb");
}

}  // namespace
