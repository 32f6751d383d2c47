// Our picture path from memory, as the producer wires it: the filter
// ("VSP_Filter_IPP") inside the H.264 encoder stage (the bridge library
// beside the executable, one or two stripes), whose output goes to the
// streaming gate, which writes each stripe to its video sub-stream of a
// receiver on loopback and reads the pace words from the first. The
// benchmark plays the video reader: pace word, picture, wait until the
// filter has read it, next.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"
#include "QVVideoStream/VideoStreamProducer/VSStreamingGate.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"
#include "base/sigslot.h"

namespace qvbench {

// Connects the hub's video sub-stream i to the receiver on
// 127.0.0.1:`ports[i]`; false when one does not connect.
bool ConnectVideoSubStreams(QVLanStreamHub* hub, const std::vector<int>& ports);

class OurPipeline : public sigslot::has_slots<> {
 public:
  static constexpr int kWaitLimitMs = 20000;

  // `rate`: the play's picture rate, which the encoder shares its bits out
  // by, as the producer takes it from the session's settings.
  OurPipeline(int width, int height, int stripes, const VSPictureRate& rate);
  ~OurPipeline() override;
  OurPipeline(const OurPipeline&) = delete;
  OurPipeline& operator=(const OurPipeline&) = delete;

  // Connects sub-stream i to the receiver on 127.0.0.1:`ports[i]` and
  // starts the encoder.
  bool Start(const std::vector<int>& ports);
  // Waits for the receiver's pace word; false when the gate ends the run.
  bool AwaitPace() { return m_Gate.PaceControl(); }
  // Hands `bgra` in and returns once the filter has read it (the picture
  // may be reused then); false when it was not read in time.
  bool Feed(const void* bgra);
  // Stops the encoder, then the gate and the streams.
  void Stop();

  uint64_t EncodedBytes() const { return m_pEncoder ? m_pEncoder->GetTotalEncodedBytes() : m_EncodedBytes; }

 private:
  void OnPictureRead(int kind, void* payload);

  QVFeatureBulletinBoard m_Feature;
  VSBulletinBoard m_Board;
  QVLanStreamHub m_Hub;
  VSPVideoFilterIpp m_Filter;
  VSStreamingGate m_Gate;
  VSVideoEncoderx264* m_pEncoder = nullptr;  // ends itself through Destroy
  uint64_t m_EncodedBytes = 0;

  std::mutex m_Mutex;
  std::condition_variable m_Read;
  uint64_t m_PicturesRead = 0;  // guarded by m_Mutex
  uint64_t m_PicturesFed = 0;
};

}  // namespace qvbench
