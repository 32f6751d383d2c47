#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODER_H_

#include "QVVideoStream/VideoStreamProducer/VSEncoder.h"
#include "base/sigslot.h"

// A sound encoder. It runs on the sound device's callback thread. The
// producer copies the sound source's configuration in before Init().
class VSAudioEncoder : public VSEncoder, public sigslot::has_slots<> {
 public:
  // SamplesPerSec, BitsPerSample, Channels, BlockAlign, FrameSize, PCMFormat.
  enum { kAudioConfigFields = 6 };

  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
  void OnDataRequest(int kind, void* payload) override {}
  virtual void Start() = 0;
  // With `deleteSelf` the encoder deletes itself; the caller drops its pointer.
  virtual void Stop(bool deleteSelf) = 0;

  int m_AudioConfig[kAudioConfigFields] = {};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOENCODER_H_
