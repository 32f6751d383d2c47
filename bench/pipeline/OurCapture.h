// Our picture path grabbing the screen, as a desktop session runs it: the
// producer ("VideoStreamer_Producer") built from its stage keys, with the
// desktop's row-pitch filter, over the screen reader on the installed
// display services. The video reader stage paces the grabs (or, unpaced,
// leaves the pace to the receiver), grabs the next picture while the
// encoder works on the current one, and hands it on once the receiver's
// pace word has come. The screen reader is stamped: the start of every
// grab, in order, so that each picture's grab-to-last-byte time is known.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "QVDesktop/VideoFrameReaderCG.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"

class QVVideoStreamer;

namespace qvbench {

class StampedScreenReader : public VideoFrameReaderCG {
 public:
  explicit StampedScreenReader(int capacity) : m_Starts(static_cast<size_t>(capacity), 0) {}
  bool CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect, QVSRect drwRect) override;
  // The start of each grab that delivered a picture, in order.
  std::vector<int64_t> Starts() const;

 private:
  std::vector<int64_t> m_Starts;  // written by the reader stage's thread only
  std::atomic<int> m_Count{0};
};

class OurCapture {
 public:
  // `rate`: the play's picture rate; paced, the reader stage holds it,
  // unpaced it grabs as fast as it goes and the rate is the nominal one the
  // encoder shares its bits out by. `capacity`: grabs whose start is kept.
  OurCapture(int width, int height, int stripes, const VSPictureRate& rate, int capacity);
  ~OurCapture();
  OurCapture(const OurCapture&) = delete;
  OurCapture& operator=(const OurCapture&) = delete;

  // Connects sub-stream i to the receiver on 127.0.0.1:`ports[i]`, builds
  // the producer and starts it.
  bool Start(const std::vector<int>& ports);
  // Stops the producer, then closes the streams.
  void Stop();

  const StampedScreenReader& Reader() const { return m_Reader; }

 private:
  QVFeatureBulletinBoard m_Feature;
  VSPictureRate m_Rate;
  QVLanStreamHub m_Hub;
  StampedScreenReader m_Reader;
  QVVideoStreamer* m_pProducer = nullptr;  // ends itself on Stop
};

}  // namespace qvbench
