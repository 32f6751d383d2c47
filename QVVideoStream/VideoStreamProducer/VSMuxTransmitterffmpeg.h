#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEG_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEG_H_

#include <memory>

#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"
#include "QVVideoStream/VideoStreamProducer/VSTransmitter.h"

// Records the encoded media into a transport stream file
// ("VS_Transmitter_Mux_mpegts"; the file is "VS_Transmitter_Mux_FileName")
// through a muxer of its own in file mode. The file is complete once the
// transmitter is deleted.
class VSMuxTransmitterffmpeg : public VSTransmitter {
 public:
  static constexpr const char* kFacilityName = "VS_Transmitter_Mux_mpegts";

  VSMuxTransmitterffmpeg() = default;
  ~VSMuxTransmitterffmpeg() override;

  // Opens the file with a picture stream per stripe and, when the build
  // context has sound, a sound stream; false when the muxer cannot be made
  // (the file cannot be opened, say).
  bool Init() override;
  void OnDataReady(int kind, void* payload) override;
  void OnDataRequest(int kind, void* payload) override;

  // The muxer's signals, passed on as the transmitter's own.
  virtual void OnMuxerDataReady(int kind, void* payload);
  virtual void OnMuxerDataRequest(int kind, void* payload);
  virtual void OnMuxerStateChanged(void* stage, int code);

 private:
  std::unique_ptr<VSMuxerffmpeg> m_pMuxer;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSMUXTRANSMITTERFFMPEG_H_
