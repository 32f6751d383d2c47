// Stand-ins for what a push feature drives: a desktop source, the producer
// and the consuming streamer, registered in place of the real ones for the
// whole test binary, with a record of what was done to them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVDesktop/Desktop.h"
#include "QVDesktop/QVVideoConsumerStreamer.h"
#include "QVVideoStream/VideoStreamProducer/AudioReader.h"
#include "QVVideoStream/VideoStreamProducer/AudioRender.h"
#include "QVVideoStream/VideoStreamProducer/QVSRect.h"
#include "QVVideoStream/VideoStreamProducer/QVVideoStreamer.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameRender.h"
#include "common/FacilityRegistry.h"

namespace pushtest {

// What the next fakes do, and what they saw. Reset per case.
struct PushLog {
  // Behaviour.
  bool sourceMade = true;
  bool sourceInits = true;
  bool hasVideoReader = true;
  bool hasAudioReader = true;
  bool hasRender = true;
  // Covers both streamer kinds: when false, the factory returns null for the producer and for the
  // consumer.
  bool streamerMade = true;
  bool streamerInits = true;
  // Floats, as in QVSRect, so a case can set a fractional size and see how the feature turns it
  // into whole pixels.
  float width = 1280;
  float height = 720;

  // Record, written by whichever thread drives the fakes.
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<bool> resolutionAdjusts;
  // Goes up in FakeDesktop's constructor and down in its destructor, so 0 means that every source
  // made has been destroyed. ResetLog leaves it alone.
  std::atomic<int> liveSources{0};
  // Shared by producers and consumers. It drops in their Stop, so a streamer that is dropped
  // without a Stop stays counted.
  std::atomic<int> liveStreamers{0};
  std::atomic<int> audioRequests{0};
  std::thread::id sourceInitThread;
  // The pointers below are kept for comparison only, as void*. They may outlive the objects they
  // point to, so they must not be dereferenced.
  void* streamerVideo = nullptr;
  void* streamerAudio = nullptr;
  void* consumerVideo = nullptr;
  void* streamerHub = nullptr;
  std::vector<void*> renders;  // every render handed out, in order

  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
  // True for an exact match anywhere in the record; it tells neither order nor count. Compare
  // events itself when those matter.
  bool Saw(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& e : events) {
      if (e == event) return true;
    }
    return false;
  }
};

inline PushLog& Log() {
  // Never deleted, so the fakes and the factory can still reach the log if they are destroyed
  // while the process exits.
  static PushLog* log = new PushLog;
  return *log;
}

// Puts every behaviour flag back to success and clears the record. The two live counters are left
// out on purpose: they follow real objects, and zeroing them while one was alive would take them
// to -1 when it went.
inline void ResetLog() {
  PushLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.sourceMade = log.sourceInits = log.hasVideoReader = log.hasAudioReader = log.hasRender = true;
  log.streamerMade = log.streamerInits = true;
  log.width = 1280;
  log.height = 720;
  log.events.clear();
  log.resolutionAdjusts.clear();
  log.audioRequests = 0;
  log.renders.clear();
  log.streamerVideo = log.streamerAudio = log.consumerVideo = log.streamerHub = nullptr;
}

class FakeVideoReader : public VideoFrameReader {};
class FakeAudioReader : public AudioReader {};
class FakeVideoRender : public VideoFrameRender {};

// The readers and the render are members, so the pointers handed out are valid only as long as
// this source lives.
class FakeDesktop : public Desktop {
 public:
  FakeDesktop() { ++Log().liveSources; }
  ~FakeDesktop() override { --Log().liveSources; }
  bool Init() override {
    Log().sourceInitThread = std::this_thread::get_id();
    Log().Add("source init");
    return Log().sourceInits;
  }
  bool Start() override {
    Log().Add("source start");
    return true;
  }
  bool Stop() override {
    Log().Add("source stop");
    return true;
  }
  VideoFrameReader* GetVideoFrameReader() override { return Log().hasVideoReader ? &reader_ : nullptr; }
  VideoFrameRender* GetVideoFrameRender() override {
    if (!Log().hasRender) return nullptr;
    // Added on each request, so one source asked twice puts the same address in the list twice.
    Log().renders.push_back(&render_);
    return &render_;
  }
  AudioReader* GetAudioReader() override {
    // Counted before the flag is looked at, so refused requests count too.
    ++Log().audioRequests;
    return Log().hasAudioReader ? &audio_ : nullptr;
  }
  void GetResolution(const std::string& name, QVSRect* out, bool adjust) override {
    // The flag is recorded for any name, but only "Resolution" fills the rectangle; for other
    // names the caller's values stay as they were.
    Log().resolutionAdjusts.push_back(adjust);
    if (name == "Resolution") *out = QVSRect{0, 0, Log().width, Log().height};
  }

  FakeVideoRender render_;

 private:
  FakeVideoReader reader_;
  FakeAudioReader audio_;
};

// Owns itself: Stop deletes it, and the private destructor keeps it off the stack and from being
// deleted directly through this type.
class FakeStreamer : public QVVideoStreamer {
 public:
  FakeStreamer() { ++Log().liveStreamers; }
  bool Init(VideoFrameReader* video, AudioReader* audio) override {
    // Recorded before the result is given, so a case with a failing Init can still see what was
    // passed in.
    Log().streamerVideo = video;
    Log().streamerAudio = audio;
    return Log().streamerInits;
  }
  void SetStreamHub(QVStreamHub* hub) override { Log().streamerHub = hub; }
  void Start() override { Log().Add("streamer start"); }
  void Stop() override {
    Log().Add("streamer stop");
    --Log().liveStreamers;
    // Nothing may touch the object after this, so the event and the counter come first. The
    // caller's pointer is dead once Stop returns.
    delete this;
  }
  void Suspend() override { Log().Add("streamer suspend"); }
  void Resume() override { Log().Add("streamer resume"); }
  // Lets a test raise the state signal by hand; the connected slots run on the calling thread
  // before this returns.
  void End() { SignalStateChanged(this, 1007); }

 private:
  ~FakeStreamer() override = default;
};

// Follows the same rules as FakeStreamer: it shares its counter and its streamerInits flag, and
// ends by deleting itself in Stop. The sound render and the hub are ignored.
class FakeConsumer : public QVVideoConsumerStreamer {
 public:
  FakeConsumer() { ++Log().liveStreamers; }
  bool Init(VideoFrameRender* video, AudioRender*) override {
    Log().consumerVideo = video;
    return Log().streamerInits;
  }
  void SetStreamHub(QVStreamHub*) override {}
  void Start() override { Log().Add("consumer start"); }
  void Stop() override {
    Log().Add("consumer stop");
    --Log().liveStreamers;
    delete this;
  }

 private:
  ~FakeConsumer() override = default;
};

// Takes the names of the real source and producer for the test binary.
class FakeFactories : public FacilityFactory {
 public:
  static constexpr const char* kDesktopName = "Desktop_Fake";

  // The source is registered under a name of its own, but the producer takes over the real one's
  // name, so the old entry has to go first. The registry is given this pointer, which the
  // destructor withdraws again.
  FakeFactories() {
    FacilityRegistry* registry = FacilityRegistry::Instance();
    registry->UnregisterFactory(FacilityType_PlatformDesktop, "Desktop_Mac");
    registry->UnregisterFactory("VideoStreamer_Producer");
    registry->RegisterFactory(FacilityType_PlatformDesktop, kDesktopName, this);
    registry->RegisterFactory("VideoStreamer_Producer", this);
    registry->RegisterFactory(QVVideoConsumerStreamer::kFacilityName, this);
  }
  ~FakeFactories() override {
    FacilityRegistry* registry = FacilityRegistry::Instance();
    registry->UnregisterFactory(FacilityType_PlatformDesktop, kDesktopName);
    registry->UnregisterFactory("VideoStreamer_Producer");
    registry->UnregisterFactory(QVVideoConsumerStreamer::kFacilityName);
  }

  // Each fake is cast to its interface before it becomes void*, since the receiver casts back to
  // that interface and a base can sit at a different address than the object. A name that is
  // neither the source's nor the consumer's gives a producer.
  void* Create(const std::string& name) override {
    if (name == kDesktopName) return Log().sourceMade ? static_cast<Desktop*>(new FakeDesktop) : nullptr;
    if (!Log().streamerMade) return nullptr;
    if (name == QVVideoConsumerStreamer::kFacilityName) {
      return static_cast<QVVideoConsumerStreamer*>(new FakeConsumer);
    }
    last_streamer_ = new FakeStreamer;
    return static_cast<QVVideoStreamer*>(last_streamer_);
  }
  // The producer made last, valid only until its Stop; the pointer is not cleared when the object
  // deletes itself.
  FakeStreamer* LastStreamer() { return last_streamer_; }

 private:
  FakeStreamer* last_streamer_ = nullptr;
};

}  // namespace pushtest
