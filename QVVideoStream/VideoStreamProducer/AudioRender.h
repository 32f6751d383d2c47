#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIORENDER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIORENDER_H_

#include <cstdint>

#include "base/sigslot.h"

// The consuming side of sound. Nothing in this system renders; the
// interface is kept for the receiving side. Every operation throws
// CaptureReaderError here.
class AudioRender {
 public:
  AudioRender() = default;
  AudioRender(const AudioRender&) = delete;
  AudioRender& operator=(const AudioRender&) = delete;
  virtual ~AudioRender() = default;

  virtual bool InitWith(int32_t sampleRate);
  virtual void Start();
  virtual void Stop();
  virtual void Suspend();
  virtual void Resume();
  virtual void Render(void* data, uint32_t length);

  int32_t m_SampleRate = 0;
  sigslot::signal<int, void*> SignalDataRequest;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIORENDER_H_
