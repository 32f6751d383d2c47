#ifndef PLATFORM_AUDIO_PULSEAUDIOCAPTURESTREAM_H_
#define PLATFORM_AUDIO_PULSEAUDIOCAPTURESTREAM_H_

#include <pulse/stream.h>

#include <string>

#include "platform/audio/AudioCaptureFormat.h"
#include "platform/audio/AudioCaptureStream.h"
#include "platform/audio/CapturePacketAssembler.h"
#include "platform/audio/PulseMainLoop.h"

namespace qvplatform {

// A record stream on one source, delivered as packets on the connection's
// thread. The server converts the source's format to stereo float at the
// chosen rate; the stream only de-interleaves and cuts packets, and tells
// each packet's age from the server's latency.
//
// A sink that nobody asks for a low latency renders far ahead (a null sink
// two seconds), and what it rendered before the stream asked for less is
// still to be played out: its monitor then delivers nothing for that long.
// Opening the stream on such a monitor has the sink start afresh (a
// suspend and a resume), so the capture starts at once.
class PulseAudioCaptureStream : public AudioCaptureStream {
 public:
  PulseAudioCaptureStream(PulseMainLoop& loop, std::string sourceName,
                          const AudioCaptureFormat& format, AudioPacketCallback onPacket);
  ~PulseAudioCaptureStream() override;

  bool Prepare() override;
  bool Start() override;
  void Stop() override;

 private:
  static void OnState(pa_stream* stream, void* self);
  static void OnReadable(pa_stream* stream, size_t bytes, void* self);
  void ReadAvailable();
  int64_t ReadIndexRecordedUs();
  bool Open();
  bool Connect();
  void RestartMonitoredSink();
  void Disconnect();

  PulseMainLoop& loop_;
  const std::string sourceName_;
  const AudioCaptureFormat format_;
  const AudioPacketCallback onPacket_;
  // Touched only under the loop's lock, i.e. on the loop's thread or in
  // Start/Stop while they hold it.
  CapturePacketAssembler assembler_;
  pa_stream* stream_ = nullptr;
  bool delivering_ = false;  // between Start and Stop; before, what arrives is dropped
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_PULSEAUDIOCAPTURESTREAM_H_
