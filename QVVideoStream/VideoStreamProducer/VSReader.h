#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSREADER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSREADER_H_

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"

// The first stage of a medium: it takes pictures or sound from a capture
// source. A reader has no input of its own, so what reaches OnDataReady is
// passed straight on.
class VSReader : public VSPipelineStage {
 public:
  bool Init() override { return false; }
  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSREADER_H_
