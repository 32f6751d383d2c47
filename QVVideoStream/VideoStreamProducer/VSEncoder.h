#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSENCODER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSENCODER_H_

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"

// The common base of the picture and sound encoders.
class VSEncoder : public VSPipelineStage {};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSENCODER_H_
