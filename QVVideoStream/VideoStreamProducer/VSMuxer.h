#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXER_H_

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "base/sigslot.h"

// Joins the encoded media into one stream. Initialised with the media it
// will receive; the plain Init() is not enough for a muxer.
class VSMuxer : public VSPipelineStage, public sigslot::has_slots<> {
 public:
  bool Init() override { return false; }
  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }
  virtual bool Init(bool video, bool audio) = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXER_H_
