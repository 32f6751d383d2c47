/*
 * Supplies throwing bodies for the rendering operations, each passing its own name to
 * CaptureReaderError, so even InitWith reports by exception and never returns false.
 */
#include "QVVideoStream/VideoStreamProducer/AudioRender.h"

#include "QVVideoStream/VideoStreamProducer/CaptureReaderError.h"

bool AudioRender::InitWith(int32_t) { throw CaptureReaderError("InitWith"); }

void AudioRender::Start() { throw CaptureReaderError("Start"); }

void AudioRender::Stop() { throw CaptureReaderError("Stop"); }

void AudioRender::Suspend() { throw CaptureReaderError("Suspend"); }

void AudioRender::Resume() { throw CaptureReaderError("Resume"); }

void AudioRender::Render(void*, uint32_t) { throw CaptureReaderError("Render"); }
