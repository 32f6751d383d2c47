#ifndef QVPLAYER_QVPLAYERFEATURE_H_
#define QVPLAYER_QVPLAYERFEATURE_H_

#include <string>

#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace talk_base {
class Thread;
}

class QVPlayerBulletinBoard;
class QVStreamHub;

// The base of every feature that the player plays for one peer. Features are
// created by facility name or type through the FacilityRegistry; the
// virtual operations are declared in the order of their slots.
class QVPlayerFeature : public talk_base::MessageHandler,
                        public sigslot::has_slots<sigslot::single_threaded> {
 public:
  QVPlayerFeature() = default;
  ~QVPlayerFeature() override = default;

  void OnMessage(talk_base::Message* msg) override = 0;
  // Builds the feature's pipeline; `owner` is the player's execution thread.
  virtual bool Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) = 0;
  virtual void SetStreamHub(QVStreamHub* hub) { stream_hub_ = hub; }
  virtual QVStreamHub* GetStreamHub() { return stream_hub_; }
  virtual bool Play() = 0;
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void StartStreaming() = 0;
  virtual void Stop() = 0;
  virtual std::string GetFacilityName() { return facility_name_; }
  virtual int GetFacilityType() { return facility_type_; }
  virtual unsigned GetSupportedOptions() = 0;
  virtual unsigned GetDefaultOptions() = 0;
  virtual void GetVideoSize(int* width, unsigned* height) = 0;
  virtual void SetOptions(unsigned options) = 0;
  virtual void SetVideoSize(int width, int height) = 0;
  virtual bool QueryVideoSize(bool wanted, int* width, int* height) = 0;
  virtual unsigned GetRequirement() = 0;
  virtual bool SetRequirement(unsigned peer, unsigned* agreed) = 0;
  virtual unsigned GetRequirementFlags() { return 0; }
  virtual bool SetService(const std::string& name, void* service) { return false; }
  virtual bool IsPlaying() = 0;
  virtual void QueryStreamFlags(unsigned* mask) = 0;
  virtual void OnStreamsOpened(unsigned opened) = 0;
  virtual void OnStreamerStateChanged(void* streamer, int state) = 0;

  // Set by the feature's factory.
  void SetFacility(const std::string& name, int type) {
    facility_name_ = name;
    facility_type_ = type;
  }

  // (feature, state): emitted once with 1007 when the pipeline has ended.
  sigslot::signal<void*, int> SignalStateChanged;

 private:
  std::string facility_name_;
  int facility_type_ = 0;
  QVStreamHub* stream_hub_ = nullptr;  // not owned
};

#endif  // QVPLAYER_QVPLAYERFEATURE_H_
