#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPFILTER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPFILTER_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"
#include "base/sigslot.h"

// Turns a captured picture into the planes that the video encoder encodes.
// The encoder calls it on its own thread for every picture and delivers the
// geometry records there too; a filter has no thread of its own.
class VSPFilter : public VSPipelineStage, public sigslot::has_slots<> {
 public:
  bool Init() override { return false; }
  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }

  // Takes the record's geometry. False when the filter cannot work with it.
  virtual bool SetConfig(const tVideoConfig* config);
  // The encoder's geometry and row-pitch records.
  virtual void OnReconfig(tVideoConfig* config);
  // Converts `source`, a picture of `depth` bits per pixel, into the plane
  // table `planes` (Y, Cb, Cr). Emits SignalDataRequest(0, null) once per
  // call, as soon as the source has been read. Returns 0.
  virtual int Filter(int depth, const void* source, uint8_t** planes) = 0;
  virtual int SetDestination(uint8_t** planes) = 0;
  virtual bool Reconfigure(const tVideoConfig* config);

  const tVideoConfig& GetConfig() const { return m_Config; }

 protected:
  // Tells the reader that the picture has been read.
  void RequestNextPicture() { SignalDataRequest(kVSKind_Picture, nullptr); }

  tVideoConfig m_Config{};
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPFILTER_H_
