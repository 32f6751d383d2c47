#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSTRANSMITTER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSTRANSMITTER_H_

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "base/sigslot.h"

// A sink of encoded media (a file, a socket). By default it passes
// everything on unchanged.
class VSTransmitter : public VSPipelineStage, public sigslot::has_slots<> {
 public:
  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }
  virtual void Start() {}
  virtual void Stop(bool wait) {}
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSTRANSMITTER_H_
