#ifndef QVPLAYER_QVPLAYERFEATURE_H_
#define QVPLAYER_QVPLAYERFEATURE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/MessageHandler.h"
#include "base/sigslot.h"
#include "common/QVObj.h"

namespace talk_base {
class Thread;
}

class QVPlayerBulletinBoard;
class QVStreamHub;
struct QVFeatureBulletinBoard;

// The base of every feature that the player plays for one peer. Features are
// created by facility name or type through the FacilityRegistry; the
// virtual operations are declared in the order of their slots.
//
// The protected helpers are the behaviour every feature shares: a concrete
// feature keeps its own QVFeatureBulletinBoard and implements its operations
// with them (ApplyOptions for SetOptions, StreamFlagsFor for
// QueryStreamFlags, ReconcileRequirements for SetRequirement,
// ApplyVideoSize for SetVideoSize, BuildWithBoardPublished inside Init, and
// the end-report trio for OnStreamerStateChanged and OnMessage).
class QVPlayerFeature : public talk_base::MessageHandler,
                        public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Option bits agreed in the authentication.
  enum Option : unsigned {
    kOptionPeerHIDControl = 0x1,
    kOptionLipSync = 0x2,
    kOptionSpecifyUnicode = 0x4,
    kOptionStreamMode = 0x8,
    kOptionPeerCommand = 0x10,
    kOptionPeerData = 0x20,
    kOptionMultithreadEncoder = 0x80,
    kOptionHeadingVideoFrame = 0x100,
    kOptionNoAudio = 0x200,  // the pushed desktop only
  };

  // Requirement bits; a requirement word counts in its low 16 bits only.
  enum Requirement : unsigned {
    kRequirementTransportStream = 0x2,
    kRequirementAAC = 0x2000,
    kRequirementWordMask = 0xFFFF,
  };

  // Requirement flags: the services a feature asks the player for.
  enum RequirementFlag : unsigned {
    kRequireCommandService = 0x1000000,  // command streams 8 and 16
    kRequireDataService = 0x2000000,     // data streams 32 and 64
  };

  // States, the pipeline's numbers.
  enum State : int {
    kStateCreated = 1000,
    kStateReady = 1001,
    kStateRunning = 1002,
    kStateStopped = 1004,
    kStateEnded = 1007,
  };

  // The message a feature posts to its owner thread when its pipeline has
  // ended, and the event it then reports.
  static constexpr uint32_t kMsgPipelineEnded = 1007;
  static constexpr int kEventEnded = 1007;

  static constexpr const char* kBoardObjectName = "QVFeature_BulletinBoard";
  static constexpr const char* kCommandServiceName = "PlayerService_CommandService";
  static constexpr const char* kDataServiceName = "PlayerService_DataService";

  QVPlayerFeature() = default;
  QVPlayerFeature(const QVPlayerFeature&) = delete;
  QVPlayerFeature& operator=(const QVPlayerFeature&) = delete;
  // Puts back every pipeline option that a peer's requirements changed.
  ~QVPlayerFeature() override;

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
  // A peer's picture size: width 0 changes nothing.
  virtual void SetVideoSize(int width, int height) = 0;
  virtual bool QueryVideoSize(bool wanted, int* width, int* height) = 0;
  // The kind's "QV_Feature_Requirement", as an unsigned 32-bit value.
  virtual unsigned GetRequirement() = 0;
  // False when this side and the peer require different things.
  virtual bool SetRequirement(unsigned peer, unsigned* agreed) = 0;
  virtual unsigned GetRequirementFlags() { return 0; }
  virtual bool SetService(const std::string& name, void* service) { return false; }
  virtual bool IsPlaying() = 0;
  // The slot of the broker's SignalQueryStreamFlags: writes the stream types
  // the feature needs.
  virtual void QueryStreamFlags(unsigned* mask) = 0;
  // The slot of the broker's SignalStreamsOpened.
  virtual void OnStreamsOpened(unsigned opened) = 0;
  // The slot of the streamer's state signal, on the streamer's thread.
  virtual void OnStreamerStateChanged(void* streamer, int state) = 0;

  // The unsigned read of a kind's "QV_Feature_Requirement": the stored bits
  // of any integer value, signed or unsigned (the low 32 of a 64-bit one),
  // as settings and commands may store the word either way; 0 for a value
  // that is no integer.
  static unsigned RequirementOf(const QVObj& value);

  // Set by the feature's factory.
  void SetFacility(const std::string& name, int type) {
    facility_name_ = name;
    facility_type_ = type;
  }

  // (feature, state): emitted once with 1007 when the pipeline has ended.
  sigslot::signal<void*, int> SignalStateChanged;

 protected:
  // SetOptions: the option bits' flags on the board, each bit present logged
  // under "SetOptions". `audio_option` (the pushed desktop) makes bit 0x200
  // clear m_bAudio. Absent bits leave their flag; the stream mode is
  // rewritten each time.
  static void ApplyOptions(unsigned options, bool audio_option, QVFeatureBulletinBoard* board);

  // QueryStreamFlags: the stream types the board's options ask for.
  // `audio_option` (the pushed desktop) drops the audio stream when m_bAudio
  // is clear. Every video sub-stream the board's stripes need is asked for.
  static unsigned StreamFlagsFor(const QVFeatureBulletinBoard& board, bool audio_option);
  // The video sub-streams (128 shifted left by 0 to m_VideoStreams - 1, at
  // most four) that carry the encoder's stripes.
  static unsigned VideoSubStreamFlags(const QVFeatureBulletinBoard& board);

  // SetRequirement: reconciles this side's requirement word `own` with the
  // peer's. A peer requirement this side lacks reconfigures the pipeline;
  // the feature puts those options back when it is destroyed.
  // `pace_control` (the push features) also selects tagged pictures for the
  // transport-stream requirement.
  bool ReconcileRequirements(unsigned own, unsigned peer, unsigned* agreed, bool pace_control);

  // SetVideoSize: stores a peer's picture size on the board. Width 0 means
  // "no size"; a negative width or a height that is not positive is no size
  // a picture can have and is refused. True when the size was stored.
  static bool ApplyVideoSize(int width, int height, QVFeatureBulletinBoard* board);

  // Inside Init: publishes `board` as "QVFeature_BulletinBoard" for the
  // length of `build` and returns its result. The name is held under a
  // process-wide lock from publication to removal, so two features building
  // at once never see each other's board; when somebody else holds the name
  // the build runs without it, and only this board's entry is ever removed.
  static bool BuildWithBoardPublished(QVFeatureBulletinBoard* board,
                                      const std::function<bool()>& build);

  // On the streamer's thread: hands the end of the pipeline to the owner
  // thread (message kMsgPipelineEnded to this feature).
  void PostPipelineEnded(talk_base::Thread* owner);
  // On the owner thread: emits SignalStateChanged(this, 1007) unless the end
  // was reported already, or the feature was stopped, since it last started.
  // True when it emitted.
  bool ReportPipelineEnded();
  // StartStreaming: a later end is reported again.
  void ArmEndReport() { end_reported_.store(false); }
  // Stop: an end that arrives afterwards is not reported.
  void DisarmEndReport() { end_reported_.store(true); }

 private:
  void RestorePipelineOptions();

  std::string facility_name_;
  int facility_type_ = 0;
  QVStreamHub* stream_hub_ = nullptr;  // not owned
  // Set on the owner thread and by Stop, cleared by StartStreaming, which
  // may run on another thread.
  std::atomic<bool> end_reported_{false};
  // Pipeline options a peer's requirements changed, with the values they
  // replaced, in the order changed. Only the thread that drives the feature
  // touches it.
  std::vector<std::pair<std::string, QVObj>> replaced_options_;
};

#endif  // QVPLAYER_QVPLAYERFEATURE_H_
