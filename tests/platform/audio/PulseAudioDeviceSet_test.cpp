/*
 * Checks the PulseAudio device set against a server supplied by the test fixture. Tests connect by
 * server address, then compare the listed devices and the defaults with the fixture's constants,
 * and read the defaults back through PactlInfo as a second source. Two derived fixtures change one
 * server setting each, the loopback device's name or its rate. Further tests cover a server that
 * stops during use and an address where none listens.
 */
#include "platform/audio/PulseAudioDeviceSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/PulseAudioFixture.h"

namespace qvplatform {
namespace {

// A failed connection is recorded here with its reason, yet null is still returned: a function
// that returns a value cannot use ASSERT. Callers therefore assert the result before they use it.
std::unique_ptr<PulseAudioDeviceSet> ConnectTo(const std::string& address,
                                               const std::string& loopbackName = kDefaultLoopbackDeviceName) {
  PulseAudioDeviceSet::Options options;
  options.serverAddress = address;
  options.loopbackDeviceName = loopbackName;
  std::string error;
  auto set = PulseAudioDeviceSet::Connect(options, &error);
  EXPECT_TRUE(set) << error;
  return set;
}

// The result points into the vector passed in and is valid only as long as that vector. With a
// temporary list it may be compared with null in the same expression, but not kept.
const AudioDevice* WithId(const std::vector<AudioDevice>& devices, AudioDirection direction,
                          const std::string& id) {
  for (const AudioDevice& device : devices) {
    if (device.direction == direction && device.id == id) return &device;
  }
  return nullptr;
}

void ExpectDevice(const std::vector<AudioDevice>& devices, AudioDirection direction, const std::string& id,
                  const std::string& name, uint32_t channels, uint32_t rate) {
  const AudioDevice* device = WithId(devices, direction, id);
  // Guards the dereferences below. ASSERT leaves only this helper, so the calling test goes on to
  // its next check.
  ASSERT_NE(device, nullptr) << id;
  EXPECT_EQ(device->name, name);
  EXPECT_EQ(device->channels, channels);
  EXPECT_EQ(device->sampleRate, rate);
}

class PulseAudioDeviceSetTest : public qvtest::PulseAudioFixture {
 protected:
  void SetUp() override {
    // The server has to be up before the set can connect to its address.
    PulseAudioFixture::SetUp();
    set_ = ConnectTo(server().Address());
    ASSERT_TRUE(set_);
  }
  void TearDown() override {
    // The reverse of SetUp: the connection is closed while the fixture is still intact, and only
    // then does the base class clean up.
    set_.reset();
    PulseAudioFixture::TearDown();
  }

  std::unique_ptr<PulseAudioDeviceSet> set_;
};

TEST_F(PulseAudioDeviceSetTest, ListsTheLoopbackDeviceOnBothSidesByName) {
  const auto devices = set_->Devices();
  ExpectDevice(devices, AudioDirection::Output, qvtest::kLoopbackSink, "Soundflower (2ch)", 2, 48000);
  ExpectDevice(devices, AudioDirection::Input, qvtest::kLoopbackMonitor, "Soundflower (2ch)", 2, 48000);
  ExpectDevice(devices, AudioDirection::Output, qvtest::kUserOutputSink, qvtest::kUserOutputName, 2, 44100);
  ExpectDevice(devices, AudioDirection::Input, qvtest::kUserInputSource, qvtest::kUserInputName, 1, 44100);
  // Other sinks' monitors are no one's microphone.
  EXPECT_EQ(WithId(devices, AudioDirection::Input, std::string(qvtest::kUserOutputSink) + ".monitor"), nullptr);
  // The four devices expected above are the whole list, so any extra entry, such as another sink's
  // monitor, fails here.
  EXPECT_EQ(devices.size(), 4u);

  const auto loopback = FindAudioDevice(devices, AudioDirection::Input, kDefaultLoopbackDeviceName);
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->id, qvtest::kLoopbackMonitor);
}

TEST_F(PulseAudioDeviceSetTest, SwitchesTheDefaultsToTheLoopbackDeviceAndBack) {
  // The defaults found at the start are kept for the switch back at the end, and the asserts make
  // sure they differ from the loopback ids, so that both switches really change something.
  const std::string input = set_->DefaultDeviceId(AudioDirection::Input);
  const std::string output = set_->DefaultDeviceId(AudioDirection::Output);
  ASSERT_EQ(input, qvtest::kUserInputSource);
  ASSERT_EQ(output, qvtest::kUserOutputSink);

  ASSERT_TRUE(set_->SetDefaultDevice(AudioDirection::Input, qvtest::kLoopbackMonitor));
  ASSERT_TRUE(set_->SetDefaultDevice(AudioDirection::Output, qvtest::kLoopbackSink));
  EXPECT_EQ(set_->DefaultDeviceId(AudioDirection::Input), qvtest::kLoopbackMonitor);
  EXPECT_EQ(set_->DefaultDeviceId(AudioDirection::Output), qvtest::kLoopbackSink);
  // Asking through PactlInfo as well means that a set which merely remembered the ids it was given
  // would not pass.
  EXPECT_EQ(PactlInfo("Default Source"), qvtest::kLoopbackMonitor);
  EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kLoopbackSink);

  ASSERT_TRUE(set_->SetDefaultDevice(AudioDirection::Input, input));
  ASSERT_TRUE(set_->SetDefaultDevice(AudioDirection::Output, output));
  EXPECT_EQ(PactlInfo("Default Source"), qvtest::kUserInputSource);
  EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kUserOutputSink);
}

TEST_F(PulseAudioDeviceSetTest, RefusesADeviceThatDoesNotExistAndKeepsTheDefault) {
  EXPECT_FALSE(set_->SetDefaultDevice(AudioDirection::Input, "no_such_source"));
  EXPECT_FALSE(set_->SetDefaultDevice(AudioDirection::Output, "no_such_sink"));
  // A refusal must leave the server's own defaults alone, so they are read through PactlInfo and
  // not from the set.
  EXPECT_EQ(PactlInfo("Default Source"), qvtest::kUserInputSource);
  EXPECT_EQ(PactlInfo("Default Sink"), qvtest::kUserOutputSink);
}

// With the server gone, queries give an empty list and an empty id, and a switch reports failure.
// The set must also survive being destroyed in TearDown after this.
TEST_F(PulseAudioDeviceSetTest, AnswersEmptyOnceTheServerIsGone) {
  StopServer();
  EXPECT_TRUE(set_->Devices().empty());
  EXPECT_EQ(set_->DefaultDeviceId(AudioDirection::Output), "");
  EXPECT_FALSE(set_->SetDefaultDevice(AudioDirection::Output, qvtest::kLoopbackSink));
}

// Uses no fixture, because a running server is not wanted. Connect must return null and also fill
// in the error text.
TEST(PulseAudioConnectTest, FailsWithAReasonWhenNoServerListens) {
  PulseAudioDeviceSet::Options options;
  options.serverAddress = "unix:/nonexistent/qv-pulse/native";
  std::string error;
  EXPECT_EQ(PulseAudioDeviceSet::Connect(options, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

// The loopback device's name is a setting: a server whose loopback sink has
// another description shows it only to a device set told that name.
class RenamedLoopbackTest : public qvtest::PulseAudioFixture {
 protected:
  qvtest::PulseAudioServerConfig Config() const override {
    qvtest::PulseAudioServerConfig config;
    config.loopbackName = "Studio Loopback";
    return config;
  }
};

TEST_F(RenamedLoopbackTest, OnlyTheConfiguredNameFindsTheLoopbackMonitor) {
  // Both sets talk to the same server, so the configured name is the only difference between them.
  // For the first one, the loopback monitor is just another sink's monitor and is left out of the
  // list.
  auto byDefault = ConnectTo(server().Address());
  auto configured = ConnectTo(server().Address(), "Studio Loopback");
  ASSERT_TRUE(byDefault && configured);

  EXPECT_EQ(WithId(byDefault->Devices(), AudioDirection::Input, qvtest::kLoopbackMonitor), nullptr);
  ExpectDevice(configured->Devices(), AudioDirection::Input, qvtest::kLoopbackMonitor, "Studio Loopback", 2,
               48000);
}

// A loopback device that only runs at 96 kHz: the device list says so, which
// is how a reader that handles 32 to 48 kHz recognises it.
class HighRateLoopbackTest : public qvtest::PulseAudioFixture {
 protected:
  qvtest::PulseAudioServerConfig Config() const override {
    qvtest::PulseAudioServerConfig config;
    config.loopbackRate = 96000;
    return config;
  }
};

TEST_F(HighRateLoopbackTest, ReportsTheLoopbackDevicesRate) {
  auto set = ConnectTo(server().Address());
  ASSERT_TRUE(set);
  // Only the rate was changed in this server's configuration, so the default name still finds the
  // device.
  const auto loopback = FindAudioDevice(set->Devices(), AudioDirection::Input, kDefaultLoopbackDeviceName);
  ASSERT_TRUE(loopback);
  EXPECT_EQ(loopback->sampleRate, 96000u);
  EXPECT_EQ(loopback->channels, 2u);
}

}  // namespace
}  // namespace qvplatform
