#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ENCODERHARNESS_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ENCODERHARNESS_H_

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "common/FacilityRegistry.h"

// An encoder wired as the producer wires it (filter in between, build
// context registered), fed by the test as the video reader would feed it:
// one picture, then wait for its request, then the next.
//
// The signals arrive on the encoder's and the stripe threads. Counting them
// allocates nothing, so that a test can watch the picture path's heap use;
// only with `keepOutput` is every stripe's output kept (per stripe, in order).
class EncoderHarness : public sigslot::has_slots<> {
 public:
  static constexpr int kMaxStripes = 4;
  static constexpr auto kWaitLimit = std::chrono::seconds(20);

  explicit EncoderHarness(int stripes, VSPFilter* filter = nullptr) : m_pFilter(filter ? filter : &m_OwnFilter) {
    m_Feature.m_VideoStreams = stripes;
    m_Board.m_pFeatureBoard = &m_Feature;
    m_Board.m_PixelDepth = 32;
    FacilityRegistry::Instance()->RegisterObject(VSBulletinBoard::kObjectName, &m_Board);
  }
  ~EncoderHarness() override {
    Stop();
    FacilityRegistry::Instance()->UnregisterObject(VSBulletinBoard::kObjectName);
  }

  // Makes, wires and initialises the encoder; false when Init fails (the
  // encoder is then gone).
  bool Init(const std::string& bridgePath) {
    m_pEncoder = bridgePath.empty() ? new VSVideoEncoderx264 : new VSVideoEncoderx264(bridgePath);
    m_pEncoder->SetFilter(m_pFilter);
    m_pEncoder->SignalFilterConfig.connect(m_pFilter, &VSPFilter::OnReconfig);
    m_pFilter->SignalDataRequest.connect(m_pEncoder, &VSVideoEncoderx264::OnDataRequest);
    m_pEncoder->SignalDataReady.connect(this, &EncoderHarness::OnStripe);
    m_pEncoder->SignalDataRequest.connect(this, &EncoderHarness::OnRequest);
    m_pEncoder->SignalStateChanged.connect(this, &EncoderHarness::OnStateChanged);
    if (m_pEncoder->Init()) return true;
    m_pEncoder->Destroy(true);
    m_pEncoder = nullptr;
    return false;
  }
  void Start() { m_pEncoder->Start(); }

  void Reconfigure(uint32_t kind, int srcWidth, int srcHeight, int dstWidth, int dstHeight, float scale = 1.0f) {
    tVideoConfig config{};
    config.srcWidth = static_cast<uint32_t>(srcWidth);
    config.srcHeight = static_cast<uint32_t>(srcHeight);
    config.dstWidth = static_cast<uint32_t>(dstWidth);
    config.dstHeight = static_cast<uint32_t>(dstHeight);
    config.pixelDepth = 32;
    config.scale = scale;
    config.kind = kind;
    m_pEncoder->OnReconfig(&config);
  }
  void Open(int width, int height) { Reconfigure(kVideoConfig_Open, width, height, width, height); }

  // Hands the picture over and waits until the encoder has read it.
  bool Feed(const void* picture, int kind = 0) {
    const int before = m_Requests.load();
    m_pEncoder->OnDataReady(kind, const_cast<void*>(picture));
    return WaitUntil([&] { return m_Requests.load() > before; });
  }
  // Waits until every stripe has given `count` outputs in all.
  bool WaitForOutputs(int count) {
    return WaitUntil([&] {
      for (int i = 0; i < Stripes(); ++i) {
        if (m_Outputs[i].load() < count) return false;
      }
      return true;
    });
  }
  // Serves the test thread's queue, where the encoder's completion arrives,
  // until the stage has reported its exit.
  bool WaitForExit() {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!m_bExited.load() && std::chrono::steady_clock::now() < deadline) {
      talk_base::Thread::Current()->ProcessMessages(20);
    }
    return m_bExited.load();
  }

  void Stop() {
    if (m_pEncoder == nullptr) return;
    m_pEncoder->PreStop();
    m_pEncoder->Destroy(true);
    m_pEncoder = nullptr;
  }

  // Ends the worker without PreStop, as the owner's destroy does.
  void DestroyOnly() {
    m_pEncoder->Destroy(true);
    m_pEncoder = nullptr;
  }

  int Stripes() const { return m_Feature.m_VideoStreams; }
  int Outputs(int stripe) const { return m_Outputs[stripe].load(); }
  int Requests() const { return m_Requests.load(); }
  bool Exited() const { return m_bExited.load(); }
  int KeyFrames(int stripe) const { return m_KeyFrames[stripe].load(); }
  uint8_t LastOutputByte(int stripe, int index) const { return m_LastBytes[stripe][index]; }
  VSVideoEncoderx264* encoder() { return m_pEncoder; }
  VSBulletinBoard& board() { return m_Board; }
  void KeepOutput() { m_bKeepOutput = true; }
  const std::vector<uint8_t>& Output(int stripe) const { return m_Kept[stripe]; }

 private:
  template <typename Condition>
  bool WaitUntil(Condition condition) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, kWaitLimit, condition);
  }
  void Notify() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Changed.notify_all();
  }

  void OnStripe(int kind, void* payload) {
    const tEncodedStripe* stripe = static_cast<const tEncodedStripe*>(payload);
    EXPECT_EQ(kind, 0);
    if (stripe->stripeIndex >= static_cast<uint32_t>(Stripes())) {
      ADD_FAILURE() << "stripe index " << stripe->stripeIndex;
      return;
    }
    const uint32_t index = stripe->stripeIndex;
    std::memcpy(m_LastBytes[index].data(), stripe->data, std::min<size_t>(stripe->size, m_LastBytes[index].size()));
    if (stripe->keyFrame) ++m_KeyFrames[index];
    if (m_bKeepOutput) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Kept[index].insert(m_Kept[index].end(), stripe->data, stripe->data + stripe->size);
    }
    ++m_Outputs[index];
    Notify();
  }
  void OnRequest(int kind, void* payload) {
    EXPECT_EQ(payload, nullptr);
    ++m_Requests;
    Notify();
  }
  void OnStateChanged(void* stage, int code) {
    EXPECT_EQ(stage, static_cast<void*>(m_pEncoder));
    EXPECT_EQ(code, kState_Exiting);
    m_bExited = true;
  }

  QVFeatureBulletinBoard m_Feature;
  VSBulletinBoard m_Board;
  VSPVideoFilterIpp m_OwnFilter;
  VSPFilter* m_pFilter;
  VSVideoEncoderx264* m_pEncoder = nullptr;

  std::mutex m_Mutex;  // guards m_Kept and pairs with m_Changed
  std::condition_variable m_Changed;
  std::atomic<int> m_Requests{0};
  std::atomic<int> m_Outputs[kMaxStripes] = {};
  std::atomic<int> m_KeyFrames[kMaxStripes] = {};
  std::array<uint8_t, 16> m_LastBytes[kMaxStripes] = {};
  std::atomic<bool> m_bExited{false};
  std::atomic<bool> m_bKeepOutput{false};
  std::vector<uint8_t> m_Kept[kMaxStripes];
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_ENCODERHARNESS_H_
