#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/AudioReaderRecords.h"
#include "base/sigslot.h"

// A source of sound (system sound, a microphone). Made by name through the
// facility registry, not yet initialised: the user calls Init (or InitWith)
// first and drops a reader whose initialisation fails.
//
// The operations a concrete reader must supply throw CaptureReaderError
// here. Signal connections are made before Start and kept while it runs;
// readers emit on the sound device's callback thread.
class AudioReader {
 public:
  AudioReader() = default;
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;
  virtual ~AudioReader() = default;

  // Sets the reader up and fills m_AudioConfig; false when it cannot.
  virtual bool Init() { return true; }
  // The same for a given sample rate.
  virtual bool InitWith(int32_t sampleRate);
  virtual void Start();
  virtual void Stop();
  virtual void Suspend();
  virtual void Resume();
  // Renders one callback's worth of sound (the platform's callback
  // arguments) and emits it.
  virtual void Read(void* callbackArguments);
  virtual const tAudioConfig* GetAudioConfig() const { return &m_AudioConfig; }

  // (1, tAudioPackage*) for every packet of sound.
  sigslot::signal<int, void*> SignalDataReady;
  // (reader, state); no reader of this system emits it.
  sigslot::signal<void*, int> SignalStateChanged;

 protected:
  tAudioConfig m_AudioConfig{};
  tAudioPackage m_AudioPkg{};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_AUDIOREADER_H_
