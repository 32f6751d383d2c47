#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODER_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODER_H_

#include "QVVideoStream/VideoStreamProducer/VSEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoConfig.h"
#include "base/SignalThread.h"
#include "base/sigslot.h"

class VSPFilter;

// A picture encoder with a worker thread of its own (named "VSVideoEncoder").
// Like every worker-thread object it ends itself: the owner calls PreStop and
// then Destroy(true), never delete.
class VSVideoEncoder : public VSEncoder, public talk_base::SignalThread {
 public:
  VSVideoEncoder();

  void OnDataReady(int kind, void* payload) override { SignalDataReady(kind, payload); }
  void OnDataRequest(int kind, void* payload) override { SignalDataRequest(kind, payload); }
  // Brings the worker to a stop before the owner destroys it.
  virtual void PreStop() {}
  // A geometry or row-pitch record, copied during the call.
  virtual void OnReconfig(tVideoConfig* config) = 0;

  // The filter that converts every picture; set before Init, not owned.
  void SetFilter(VSPFilter* filter) { m_pFilter = filter; }

  // Geometry records for the filter, emitted on the worker thread.
  sigslot::signal<tVideoConfig*> SignalFilterConfig;

 protected:
  ~VSVideoEncoder() override = default;

  VSPFilter* m_pFilter = nullptr;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSVIDEOENCODER_H_
