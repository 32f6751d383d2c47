/*
 * Attaches a reader to its frame source; a null source is kept unconnected and still succeeds.
 */
#include "QVVideoStream/VideoStreamProducer/VSVideoReader.h"

#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"

bool VSVideoReader::Init(VideoFrameReader* source) {
  Prepare();
  m_pSource = source;
  if (source) source->SignalReconfig.connect(this, &VSVideoReader::OnReconfig);
  return true;
}
