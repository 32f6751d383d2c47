#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERAPPLE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERAPPLE_H_

#include <atomic>

#include "QVVideoStream/VideoStreamProducer/VSAudioReader.h"
#include "common/Event.h"

// The sound reader stage ("VS_Audio_Reader", facility type 7). Its worker
// thread (named "VSAudioReader") starts the capture reader, sleeps until the
// stage is stopped, and stops the reader; the reader's packets pass through
// OnDataReady on the sound device's thread to the encoder.
//
// Stopping the reader waits for a packet in flight, so once Destroy(true)
// has returned no packet reaches the encoder any more.
class VSAudioReaderApple : public VSAudioReader {
 public:
  static constexpr const char* kFacilityName = "VS_Audio_Reader";
  static constexpr const char* kWorkerName = "VSAudioReader";

  VSAudioReaderApple();

  // Attaches the reader, initialises it and copies its configuration.
  bool Init(AudioReader* source) override;
  void Attach(AudioReader* source) override;
  // A packet from the reader, on the sound thread: dropped while suspended.
  void OnDataReady(int kind, void* package) override;
  void Suspend() override { m_bSuspended.store(true); }
  void Resume() override { m_bSuspended.store(false); }
  void OnSourceStateChanged(void* source, int code) override;

  int GetState() const { return m_State.load(); }

 protected:
  ~VSAudioReaderApple() override;

  void OnWorkStart() override;
  void OnWorkStop() override;
  void DoWork() override;
  void OnWorkDone() override;

 private:
  AudioReader* m_pSource = nullptr;  // not owned
  std::atomic<int> m_State{kState_Created};
  // Written by the producer's caller, read on the sound thread.
  std::atomic<bool> m_bSuspended{false};
  // Wakes DoWork when the stage is stopped; automatic reset.
  Event m_StopEvent{false, false};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSAUDIOREADERAPPLE_H_
