/*
 * Supplies throwing bodies that pass the operation's name to CaptureReaderError, so a reader
 * lacking an override still compiles and fails only when that operation is called.
 */
#include "QVVideoStream/VideoStreamProducer/AudioReader.h"

#include "QVVideoStream/VideoStreamProducer/CaptureReaderError.h"

bool AudioReader::InitWith(int32_t) { throw CaptureReaderError("InitWith"); }

void AudioReader::Start() { throw CaptureReaderError("Start"); }

void AudioReader::Stop() { throw CaptureReaderError("Stop"); }

void AudioReader::Suspend() { throw CaptureReaderError("Suspend"); }

void AudioReader::Resume() { throw CaptureReaderError("Resume"); }

void AudioReader::Read(void*) { throw CaptureReaderError("Read"); }
