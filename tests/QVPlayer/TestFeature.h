#ifndef TESTS_QVPLAYER_TESTFEATURE_H_
#define TESTS_QVPLAYER_TESTFEATURE_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "base/MessageQueue.h"
#include "common/FacilityFactory.h"
#include "common/FacilityRegistry.h"

// What a test feature's factory hands to the features it makes, and what
// they report back. Shared by the factory, its features and the test.
struct TestFeatureLog {
  // Set before a play.
  std::atomic<bool> init_ok{true};
  std::atomic<bool> play_ok{true};
  std::atomic<unsigned> own_requirement{0};

  // Reported by the features.
  std::atomic<int> created{0};
  std::atomic<int> inits{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> stops{0};
  std::atomic<int> ends_reported{0};
  std::atomic<unsigned> opened_streams{0};
  // What the "producer" found under "QVFeature_BulletinBoard" while Init
  // built, and whether that was the feature's own board.
  std::atomic<bool> board_seen_during_init{false};
  std::atomic<bool> own_board_during_init{false};
};

// A minimal feature built on the base's shared behaviour: no capture and no
// encoder, but a "producer" that reads the published board while Init
// builds, and a streamer end that the test triggers from any thread.
class TestFeature : public QVPlayerFeature {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  explicit TestFeature(TestFeatureLog* log, bool push = false) : log_(log), push_(push) {
    QVFeatureBulletinBoardConfiguration::InitBoard(&board_);
    board_.m_Width = kWidth;
    board_.m_Height = kHeight;
    ++log_->created;
  }
  ~TestFeature() override { ++log_->destroyed; }

  void OnMessage(talk_base::Message* msg) override {
    if (msg->message_id == kMsgPipelineEnded && ReportPipelineEnded()) ++log_->ends_reported;
  }
  bool Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) override {
    ++log_->inits;
    owner_ = owner;
    board_.m_pPlayerBoard = identity;
    state_ = kStateReady;
    return BuildWithBoardPublished(&board_, [this] { return BuildProducer(); });
  }
  bool Play() override {
    StartStreaming();
    return log_->play_ok.load();
  }
  void StartStreaming() override {
    ArmEndReport();
    state_ = kStateRunning;
  }
  void Stop() override {
    DisarmEndReport();
    state_ = kStateStopped;
    ++log_->stops;
  }
  unsigned GetSupportedOptions() override { return push_ ? 822 : 311; }
  unsigned GetDefaultOptions() override { return 2; }
  void GetVideoSize(int* width, unsigned* height) override {
    *width = static_cast<int>(board_.m_Width);
    *height = board_.m_Height;
  }
  void SetOptions(unsigned options) override { ApplyOptions(options, push_, &board_); }
  void SetVideoSize(int width, int height) override { ApplyVideoSize(width, height, &board_); }
  bool QueryVideoSize(bool wanted, int* width, int* height) override {
    if (wanted) {
      *width = static_cast<int>(board_.m_Width);
      *height = static_cast<int>(board_.m_Height);
    }
    return wanted;
  }
  unsigned GetRequirement() override { return log_->own_requirement.load(); }
  bool SetRequirement(unsigned peer, unsigned* agreed) override {
    return ReconcileRequirements(GetRequirement(), peer, agreed, push_);
  }
  bool IsPlaying() override { return state_ == kStateRunning; }
  void QueryStreamFlags(unsigned* mask) override { *mask = StreamFlagsFor(board_, push_); }
  void OnStreamsOpened(unsigned opened) override { log_->opened_streams = opened; }
  void OnStreamerStateChanged(void* streamer, int state) override {
    if (state == kStateEnded) PostPipelineEnded(owner_);
  }

  // As the streamer does when its pipeline ends by itself.
  void EndPipeline() { OnStreamerStateChanged(nullptr, kStateEnded); }

  const QVFeatureBulletinBoard& board() const { return board_; }
  int state() const { return state_.load(); }

 private:
  bool BuildProducer() {
    void* found = FacilityRegistry::Instance()->GetObject(kBoardObjectName);
    log_->board_seen_during_init = found != nullptr;
    log_->own_board_during_init = found == &board_;
    return log_->init_ok.load();
  }

  TestFeatureLog* const log_;
  const bool push_;
  QVFeatureBulletinBoard board_;
  talk_base::Thread* owner_ = nullptr;  // not owned
  // Read by the test's thread while the player's threads drive the feature.
  std::atomic<int> state_{kStateCreated};
};

// Registers test features under a facility name and type for as long as it
// lives, so the player finds them as it finds the real ones.
class TestFeatureFactory : public FacilityFactory {
 public:
  TestFeatureFactory(const std::string& name, int type) : name_(name), type_(type) {
    FacilityRegistry::Instance()->RegisterFactory(static_cast<FacilityType>(type), name_, this);
  }
  ~TestFeatureFactory() override {
    FacilityRegistry::Instance()->UnregisterFactory(static_cast<FacilityType>(type_), name_);
  }

  void* Create(const std::string& name) override {
    auto* feature = new TestFeature(&log_);
    feature->SetFacility(name_, type_);
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = feature;
    return static_cast<void*>(static_cast<QVPlayerFeature*>(feature));
  }

  // The feature made last; only valid while the test knows it lives.
  TestFeature* last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  TestFeatureLog& log() { return log_; }

 private:
  const std::string name_;
  const int type_;
  TestFeatureLog log_;
  std::mutex mutex_;  // guards last_
  TestFeature* last_ = nullptr;
};

#endif  // TESTS_QVPLAYER_TESTFEATURE_H_
