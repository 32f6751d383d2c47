/*
 * Checks that detaching a reader from its configuration waits for a change that is being forwarded
 * to it at that moment. One thread posts a change and is held by a Gate inside the reader's change
 * hook, a second thread detaches the reader, and the test thread looks whether the detaching got
 * through before it opens the gate. One template serves the picture reader and the microphone
 * reader, each with its own configuration singleton and key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "QVCam/CamMacAudioReader.h"
#include "QVCam/CamMacAudioReaderConfig.h"
#include "QVCam/MacCamVideoFrameReader.h"
#include "QVCam/MacCamVideoFrameReaderConfig.h"
#include "common/NotificationManager.h"
#include "common/QVObj.h"
#include "platform/audio/FakeAudioDeviceSet.h"
#include "platform/camera/FakeCameraSystem.h"

namespace {

using namespace std::chrono_literals;

void Post(const char* key, const std::string& value) {
  QVObjMap data;
  data["VALUE"] = QVObj(value);
  NotificationManager::Instance()->PostNotification(key, data);
}

// A change hook that holds the forwarding thread until the test lets it go.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The limit keeps the posting thread from hanging for good when the test ends early. Since
    // released_ stays set, a hook entered after Release passes straight through.
    changed_.wait_for(lock, 5s, [this] { return released_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

template <typename Reader>
class HeldReader : public Reader {
 public:
  using Reader::Reader;
  void OnConfigChanged(const std::string& name, const QVObj& value) override {
    // The gate comes before the reader's own handling, so a held change has not yet touched the
    // reader's state.
    gate.Enter();
    Reader::OnConfigChanged(name, value);
  }
  Gate gate;
};

// While a change is being forwarded to a reader, detaching that reader (its
// destructor does so) waits for the change to finish, so the reader's
// memory is never used after it is gone.
template <typename Reader, typename Config>
void DetachWaitsForAForwardedChange(const char* key, std::unique_ptr<HeldReader<Reader>> reader) {
  ASSERT_TRUE(reader->Init());
  // Posted from a separate thread because the hook holds the forwarding thread, and this one has
  // to stay free to open the gate.
  std::thread poster([&] { Post(key, "Another Device"); });
  ASSERT_TRUE(reader->gate.WaitEntered());
  std::atomic<bool> detached{false};
  std::thread destroyer([&] {
    // Called directly instead of through the destructor, since HeldReader's gate would be
    // destroyed before the base destructor, which does the detaching, began to run.
    Config::Instance().DetachReader(reader.get());
    detached = true;
  });
  // Gives the second thread time to reach the detaching. A thread that starts late cannot make the
  // check below fail; it only makes the check weaker.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(detached) << "detached while a change was still being forwarded";
  // The gate opens before the joins: the poster waits for the gate and the destroyer for the
  // poster's change, so joining first would sit out the gate's five seconds.
  reader->gate.Release();
  poster.join();
  destroyer.join();
  EXPECT_TRUE(detached);
  reader.reset();
  Post(key, "");  // reaches no reader now
}

TEST(MacCamReaderConfigThreadsTest, DetachingThePictureReaderWaitsForAForwardedChange) {
  DetachWaitsForAForwardedChange<MacCamVideoFrameReader, MacCamVideoFrameReaderConfig>(
      MacCamVideoFrameReaderConfig::kVideoSource, std::make_unique<HeldReader<MacCamVideoFrameReader>>(
                                                      std::make_shared<qvplatform::FakeCameraSystem>()));
}

TEST(MacCamReaderConfigThreadsTest, DetachingTheMicrophoneReaderWaitsForAForwardedChange) {
  // The callback passed below holds a copy of this pointer, so the device set lives as long as the
  // reader keeps its callback.
  auto devices = std::make_shared<qvplatform::FakeAudioDeviceSet>();
  devices->AddDevice({"mic", "Built-in Microphone", qvplatform::AudioDirection::Input, 1, 44100});
  DetachWaitsForAForwardedChange<CamMacAudioReader, CamMacAudioReaderConfig>(
      CamMacAudioReaderConfig::kAudioSource,
      std::make_unique<HeldReader<CamMacAudioReader>>([devices] { return devices; }));
}

}  // namespace
