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
// chosen rate; the stream only de-interleaves and cuts packets.
class PulseAudioCaptureStream : public AudioCaptureStream {
 public:
  PulseAudioCaptureStream(PulseMainLoop& loop, std::string sourceName,
                          const AudioCaptureFormat& format, AudioPacketCallback onPacket);
  ~PulseAudioCaptureStream() override;

  bool Start() override;
  void Stop() override;

 private:
  static void OnState(pa_stream* stream, void* self);
  static void OnReadable(pa_stream* stream, size_t bytes, void* self);
  void ReadAvailable();
  bool Connect();
  void Disconnect();

  PulseMainLoop& loop_;
  const std::string sourceName_;
  const AudioCaptureFormat format_;
  const AudioPacketCallback onPacket_;
  // Touched only under the loop's lock, i.e. on the loop's thread or in
  // Start/Stop while they hold it.
  CapturePacketAssembler assembler_;
  pa_stream* stream_ = nullptr;
};

}  // namespace qvplatform

#endif  // PLATFORM_AUDIO_PULSEAUDIOCAPTURESTREAM_H_
