#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPIPELINESTAGE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPIPELINESTAGE_H_

#include "base/sigslot.h"

// The kind argument of the data signals. The low four bits name the medium;
// bit 4 marks the first picture after the picture source was reconfigured.
// Stages that forward data keep the kind unchanged.
enum VSDataKind : int {
  kVSKind_Picture = 0,
  kVSKind_Sound = 1,
  kVSKind_MediumMask = 0x0F,
  kVSKind_Reconfigured = 16,
};

// States shared by the producer, its stages and the features, and the code
// by which a stage reports on SignalStateChanged that it is ending.
enum VSState : int {
  kState_Created = 1000,
  kState_Initialised = 1001,
  kState_Running = 1002,
  kState_Stopping = 1003,
  kState_Stopped = 1004,
  kState_Exiting = 1007,
};

// One element of the sending pipeline. Stages know each other only through
// these three signals and two inputs; the producer connects them. Data
// travels synchronously along the chain on the thread of the stage that
// produced it, and a payload is valid only during the signal call.
class VSPipelineStage {
 public:
  VSPipelineStage() = default;
  VSPipelineStage(const VSPipelineStage&) = delete;
  VSPipelineStage& operator=(const VSPipelineStage&) = delete;
  virtual ~VSPipelineStage() = default;

  virtual bool Init() = 0;
  virtual void OnDataReady(int kind, void* payload) = 0;
  virtual void OnDataRequest(int kind, void* payload) = 0;

  // Data for the next stage.
  sigslot::signal<int, void*> SignalDataReady;
  // The back channel to the previous stage.
  sigslot::signal<int, void*> SignalDataRequest;
  // (stage, code) to the producer; kState_Exiting means the stage is ending.
  sigslot::signal<void*, int> SignalStateChanged;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPIPELINESTAGE_H_
