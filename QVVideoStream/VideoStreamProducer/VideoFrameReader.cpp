/*
 * Supplies default bodies for the reader interface. Operations a reader must provide throw
 * CaptureReaderError with their own name, so a missing override shows on its first call; the two
 * capture calls return false instead, so a reader can implement just one of them.
 */
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"

#include "QVVideoStream/VideoStreamProducer/CaptureReaderError.h"

void VideoFrameReader::Start() { throw CaptureReaderError("Start"); }

void VideoFrameReader::Stop() { throw CaptureReaderError("Stop"); }

void VideoFrameReader::Suspend() { throw CaptureReaderError("Suspend"); }

void VideoFrameReader::Resume() { throw CaptureReaderError("Resume"); }

QVSRect VideoFrameReader::GetFrameSize() { throw CaptureReaderError("GetFrameSize"); }

bool VideoFrameReader::CaptureFrameToPixelBuffer(PixelBuffer*, QVSRect, QVSRect, QVSRect) {
  return false;
}

bool VideoFrameReader::CaptureFrameToFrameBuffer(VSFrameBuffer*, QVSRect, QVSRect, QVSRect) {
  return false;
}

void VideoFrameReader::OnReconfigure(uint32_t, uint32_t) { throw CaptureReaderError("OnReconfigure"); }

void VideoFrameReader::Reconfigure() { throw CaptureReaderError("Reconfigure"); }
