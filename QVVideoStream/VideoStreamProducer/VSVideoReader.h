#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADER_H_

#include "QVVideoStream/VideoStreamProducer/VSReader.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"
#include "base/SignalThread.h"
#include "base/sigslot.h"

class VideoFrameReader;

// The picture reader stage: captures from a VideoFrameReader on a worker
// thread of its own and hands each picture to the video encoder. Like every
// worker-thread object it ends itself: the owner calls PreStop and then
// Destroy(true), never delete.
class VSVideoReader : public VSReader, public talk_base::SignalThread {
 public:
  using VSReader::Init;
  // The encoder has taken the picture: passed on upstream.
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }

  // Prepares, keeps the source and listens to its reconfigurations.
  virtual bool Init(VideoFrameReader* source);
  virtual void Suspend() {}
  virtual void Resume() {}
  // Brings the capture loop to a stop before the owner destroys the worker.
  virtual void PreStop() {}
  // The source's VideoFrameReader::SignalReconfig.
  virtual void OnReconfig(int code, void* data) = 0;
  // The producer's relayed tVideoConfig records.
  virtual void OnVideoConfig(tVideoConfig* config) {}

  // Row-pitch records (kind 8) for the encoder, through the producer.
  sigslot::signal<tVideoConfig*> SignalReconfig;

 protected:
  ~VSVideoReader() override = default;

  // Called first by Init(source).
  virtual void Prepare() = 0;

  VideoFrameReader* m_pSource = nullptr;  // not owned
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOREADER_H_
