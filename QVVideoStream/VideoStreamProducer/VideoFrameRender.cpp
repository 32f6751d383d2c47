/*
 * Gives each operation of the renderer interface a body that throws CaptureReaderError with the
 * operation's name, so a concrete renderer that lacks an override its user needs fails on the
 * first call, naming the operation.
 */
#include "QVVideoStream/VideoStreamProducer/VideoFrameRender.h"

#include "QVVideoStream/VideoStreamProducer/CaptureReaderError.h"

VideoFrameRender* VideoFrameRender::Init(QVSRect) { throw CaptureReaderError("Init"); }

void VideoFrameRender::Start() { throw CaptureReaderError("Start"); }

void VideoFrameRender::Stop() { throw CaptureReaderError("Stop"); }

void VideoFrameRender::Suspend() { throw CaptureReaderError("Suspend"); }

void VideoFrameRender::Resume() { throw CaptureReaderError("Resume"); }

void VideoFrameRender::PrepareRenderingImage(tRenderFrame*) {
  throw CaptureReaderError("PrepareRenderingImage");
}

bool VideoFrameRender::RenderFrame(tRenderFrame*) { throw CaptureReaderError("RenderFrame"); }

void* VideoFrameRender::GetRenderView() { throw CaptureReaderError("GetRenderView"); }
