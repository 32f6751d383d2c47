#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADER_H_

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "QVVideoStream/VideoStreamProducer/VSReader.h"
#include "base/SignalThread.h"

class AudioReader;

// The sound reader stage: runs an AudioReader, whose packets arrive on the
// sound device's callback thread and are passed on there. Like every
// worker-thread object it ends itself through Destroy, never delete.
class VSAudioReader : public VSReader, public talk_base::SignalThread {
 public:
  using VSReader::Init;
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }

  // Initialises the source; false when it cannot deliver sound.
  virtual bool Init(AudioReader* source) = 0;
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void Attach(AudioReader* source) = 0;
  virtual void OnSourceStateChanged(void* source, int code) = 0;

  // The source's configuration, as copied at Init.
  const tAudioConfig& GetAudioConfig() const { return m_AudioConfig; }

 protected:
  ~VSAudioReader() override = default;

  tAudioConfig m_AudioConfig{};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADER_H_
