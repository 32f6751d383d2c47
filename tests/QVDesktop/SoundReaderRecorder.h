/*
 * Collects the packets an AudioReader emits, so that a test can wait for enough of them and then
 * examine them. Listen connects the reader's signal to OnPacket, which updates the counters and
 * hands non-empty packets to Keep for a shape check and, once sound has begun, for storing. One
 * mutex guards this state between the emitting thread and the waiting one. Connect first, then
 * wait, and stop the reader before calling the accessors outside a wait predicate.
 */
#ifndef TESTS_QVDESKTOP_SOUNDREADERRECORDER_H_
#define TESTS_QVDESKTOP_SOUNDREADERRECORDER_H_

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "base/sigslot.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

// Sets "QV_VSP_System_Sound_Output" as the user interface does.
inline void SetSystemSoundOutput(const std::string& device) {
  QVObjMap data;
  data["VALUE"] = QVObj(device);
  NotificationManager::Instance()->PostNotification("QV_VSP_System_Sound_Output", data);
}

// What a sound reader emits, on whichever thread it emits: the packets'
// shapes, and the sound from the first packet with sound on, until it
// holds `wanted` frames per channel.
class SoundReaderRecorder : public sigslot::has_slots<> {
 public:
  // With the default of 0, Keep stores no samples and WaitForSound succeeds at once; packets and
  // their sizes are still recorded.
  explicit SoundReaderRecorder(size_t wanted = 0) : m_Wanted(wanted) {}

  void Listen(AudioReader& reader) { reader.SignalDataReady.connect(this, &SoundReaderRecorder::OnPacket); }

  void OnPacket(int kind, void* payload) {
    const auto* package = static_cast<const tAudioPackage*>(payload);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Packets;
    // Faults are counted, not packets: an empty packet of another kind that still carries Data
    // adds two.
    if (kind != 1) ++m_Misshapen;
    if (package->Size == 0) {
      ++m_Empty;
      if (package->Data) ++m_Misshapen;
    } else {
      Keep(*package);
    }
    m_LastTime = package->TimeStemp;
    m_LastSize = package->Size;
    m_Changed.notify_all();
  }

  // Waits, at most `limit`, until `done` holds (called under the lock).
  template <typename Done>
  bool WaitFor(std::chrono::seconds limit, Done done) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The result is that of the last check of `done`, so false means the limit passed with the
    // condition still unmet.
    return m_Changed.wait_for(lock, limit, [&] { return done(*this); });
  }
  bool WaitForSound(std::chrono::seconds limit) {
    return WaitFor(limit, [](const SoundReaderRecorder& r) { return r.m_Left.size() >= r.m_Wanted; });
  }

  // Read under the lock by WaitFor's predicate, or after the reader stopped.
  int packets() const { return m_Packets; }
  int empty() const { return m_Empty; }
  int misshapen() const { return m_Misshapen; }
  uint32_t lastTime() const { return m_LastTime; }
  uint32_t lastSize() const { return m_LastSize; }
  const std::vector<float>& left() const { return m_Left; }
  const std::vector<float>& right() const { return m_Right; }
  const std::vector<uint32_t>& sizes() const { return m_Sizes; }

 private:
  void Keep(const tAudioPackage& package) {
    // Recorded ahead of the checks, so the sizes include misshapen packets and the quiet ones
    // before the sound.
    m_Sizes.push_back(package.Size);
    if (!package.Data || package.Data->numberBuffers != 2 || package.Data->buffers[0].dataByteSize != package.Size ||
        package.Data->buffers[1].dataByteSize != package.Size) {
      ++m_Misshapen;
      return;
    }
    if (m_Left.size() >= m_Wanted) return;
    const auto* left = static_cast<const float*>(package.Data->buffers[0].data);
    const auto* right = static_cast<const float*>(package.Data->buffers[1].data);
    const size_t frames = package.Size / sizeof(float);
    // Just the left channel decides when sound begins. Once something is stored, later quiet
    // packets are kept too, so the recording has no gaps.
    if (m_Left.empty() && Peak(left, frames) < 0.05f) return;
    // Packets are stored whole and may overshoot: with 1000 wanted and 480 frames a packet, the
    // recording ends at 1440.
    m_Left.insert(m_Left.end(), left, left + frames);
    m_Right.insert(m_Right.end(), right, right + frames);
  }
  static float Peak(const float* samples, size_t count) {
    float peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
  }

  const size_t m_Wanted;
  std::mutex m_Mutex;  // packets arrive on the capture thread
  std::condition_variable m_Changed;
  int m_Packets = 0;
  int m_Empty = 0;
  int m_Misshapen = 0;
  uint32_t m_LastTime = 0;
  uint32_t m_LastSize = 0;
  std::vector<uint32_t> m_Sizes;
  std::vector<float> m_Left, m_Right;
};

#endif  // TESTS_QVDESKTOP_SOUNDREADERRECORDER_H_
