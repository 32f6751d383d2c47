#include "QVVideoStream/VideoStreamProducer/VSVideoReaderGeneric.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBufferList.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "base/Thread.h"
#include "tests/QVVideoStream/VideoStreamProducer/BuildContext.h"

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(20);

bool SameRect(const QVSRect& a, const QVSRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A picture source that fills every capture with the capture's number in
// every byte, and records what it was asked to draw.
class NumberedPictureSource : public VideoFrameReader {
 public:
  NumberedPictureSource(int width, int height) : m_Frame{0, 0, static_cast<float>(width), static_cast<float>(height)} {}

  void Start() override {}
  void Stop() override {}
  void Suspend() override {}
  void Resume() override {}
  void Reconfigure() override { ++m_Reconfigures; }
  QVSRect GetFrameSize() override { return m_Frame; }
  VSFrameBufferList* GetFrameBufferList() override {
    ++m_ListCreations;
    return &m_List;
  }
  bool CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dst, QVSRect src, QVSRect drw) override {
    auto* frame = static_cast<MacVideoFrameBuffer*>(buffer);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Captures;
    m_LastSource = src;
    m_LastDrawing = drw;
    PixelBuffer* pixels = frame->GetPixelBuffer();
    std::memset(pixels->GetBaseAddress(), m_Captures & 0xFF,
                static_cast<size_t>(pixels->GetBytesPerRow()) * pixels->GetHeight());
    return true;
  }

  int Captures() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Captures;
  }
  std::pair<QVSRect, QVSRect> LastRects() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_LastSource, m_LastDrawing};
  }

  std::atomic<int> m_Reconfigures{0};
  std::atomic<int> m_ListCreations{0};

 private:
  QVSRect m_Frame;
  MacVideoFrameBufferList m_List;
  std::mutex m_Mutex;  // the capture record, written on the reader's worker
  int m_Captures = 0;
  QVSRect m_LastSource{};
  QVSRect m_LastDrawing{};
};

// The reader with the producer's and the encoder's parts played by the
// test: each picture is taken at once (unless holding) and the pace step
// passes (unless refusing).
class ReaderTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    talk_base::ThreadManager::WrapCurrentThread();
    m_Context.feature.m_FPS = 50;
  }
  void TearDown() override {
    Stop();
    PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{GenericVRConfig::kFeatureRate}));
  }

  void Start() {
    m_Reader = static_cast<VSVideoReaderGeneric*>(
        static_cast<VSVideoReader*>(FacilityRegistry::Instance()->Create(VSVideoReaderGeneric::kFacilityName)));
    ASSERT_NE(m_Reader, nullptr);
    ASSERT_TRUE(m_Reader->Init(&m_Source));
    m_Reader->SignalDataReady.connect(this, &ReaderTest::OnPicture);
    m_Reader->SignalDataRequest.connect(this, &ReaderTest::OnPaceRequest);
    m_Reader->SignalReconfig.connect(this, &ReaderTest::OnRowPitch);
    m_Reader->SignalStateChanged.connect(this, &ReaderTest::OnState);
    m_Reader->Start();
  }
  void Stop() {
    if (m_Reader == nullptr) return;
    m_Reader->PreStop();
    m_Reader->Destroy(true);
    m_Reader = nullptr;
  }

  void OnPicture(int kind, void* pixels) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Kinds.push_back(kind);
    m_FirstBytes.push_back(pixels ? *static_cast<uint8_t*>(pixels) : 0);
    m_Pixels.push_back(pixels);
    m_Changed.notify_all();
    if (!m_bHolding) m_Reader->OnDataRequest(0, nullptr);
  }
  void OnPaceRequest(int, void* status) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (status == nullptr) ++m_ReEmitRequests;
    if (status && m_bRefusing) *static_cast<int*>(status) = -1;
  }
  void OnRowPitch(tVideoConfig* config) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RowPitches.push_back({config->kind, config->rowPitch});
  }
  void OnState(void*, int code) {
    if (code == kState_Exiting) m_bExited = true;
  }

  int Pictures() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Kinds.size());
  }
  bool WaitForPictures(int count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, kWaitLimit, [&] { return static_cast<int>(m_Kinds.size()) >= count; });
  }
  void Hold(bool holding) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bHolding = holding;
  }
  void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  BuildContext m_Context{1280, 720};
  NumberedPictureSource m_Source{1280, 720};
  VSVideoReaderGeneric* m_Reader = nullptr;
  std::mutex m_Mutex;  // what the reader's worker reports
  std::condition_variable m_Changed;
  std::vector<int> m_Kinds;
  std::vector<uint8_t> m_FirstBytes;
  std::vector<void*> m_Pixels;
  std::vector<std::pair<uint32_t, uint32_t>> m_RowPitches;
  int m_ReEmitRequests = 0;
  bool m_bHolding = false;
  bool m_bRefusing = false;
  std::atomic<bool> m_bExited{false};
};

TEST_F(ReaderTest, PacesAtTheFrameRate) {
  struct Case {
    int option;  // "QV_Feature_Video_FPS"; 999: the feature's 50
    int minimum, maximum;  // pictures in one second, generously
  };
  for (const Case& c : {Case{999, 25, 60}, Case{10, 5, 13}}) {
    SCOPED_TRACE(c.option);
    PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{c.option}));
    const int before = Pictures();
    Start();
    Sleep(1000);
    Stop();
    const int pictures = Pictures() - before;
    EXPECT_GE(pictures, c.minimum);
    EXPECT_LE(pictures, c.maximum);
  }
}

TEST_F(ReaderTest, ANewRateIsTakenLiterallyWhileRunning) {
  Start();
  ASSERT_TRUE(WaitForPictures(1));  // the loop has read its starting rate
  PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{999}));
  EXPECT_EQ(m_Reader->GetFrameRate(), 999);
  PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{0}));
  EXPECT_EQ(m_Reader->GetFrameRate(), 0);
}

TEST_F(ReaderTest, TheNextPictureWaitsUntilTheEncoderTookThePrevious) {
  Hold(true);
  Start();
  ASSERT_TRUE(WaitForPictures(1));
  Sleep(300);
  EXPECT_EQ(Pictures(), 1);
  m_Reader->OnDataRequest(0, nullptr);
  ASSERT_TRUE(WaitForPictures(2));
  std::lock_guard<std::mutex> lock(m_Mutex);
  EXPECT_NE(m_FirstBytes[0], m_FirstBytes[1]);  // a new capture, not the old buffer again
}

TEST_F(ReaderTest, ASuspensionShowsTheLastPictureAgainUntilResumed) {
  PostOption(GenericVRConfig::kVideoFPS, QVObj(int32_t{100}));
  Start();
  ASSERT_TRUE(WaitForPictures(2));
  m_Reader->Suspend();
  Sleep(200);  // the suspension takes effect at the next picture
  const int captures = m_Source.Captures();
  const int pictures = Pictures();
  Sleep(1500);  // 61 passes at 10 ms: at least two showings
  EXPECT_EQ(m_Source.Captures(), captures);
  int reEmits = 0;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    reEmits = static_cast<int>(m_Kinds.size()) - pictures;
    EXPECT_GE(reEmits, 1);
    EXPECT_LE(reEmits, 3);
    EXPECT_EQ(m_ReEmitRequests, reEmits);
    // The saved copy, with the content of the last captured picture.
    EXPECT_NE(m_Pixels.back(), m_Pixels[pictures - 1]);
    EXPECT_EQ(m_FirstBytes.back(), m_FirstBytes[pictures - 1]);
  }
  m_Reader->Resume();
  Sleep(300);
  EXPECT_GT(m_Source.Captures(), captures);
}

TEST_F(ReaderTest, TheMirrorAreaIsClampedToTheFrameAndFitted) {
  struct Case {
    const char* name;
    int left, top, width, height;
    QVSRect source, drawing;
  };
  const Case cases[] = {
      {"inside the frame", 100, 50, 800, 600, {100, 50, 800, 600}, {160, 0, 960, 720}},
      {"past the right and bottom edges", 1000, 600, 800, 600, {1000, 600, 280, 120}, {0, 85, 1280, 549}},
      {"negative origin, no size", -40, -10, 0, 0, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"origin beyond the frame", 5000, 5000, 10, 10, {1279, 719, 1, 1}, {280, 0, 720, 720}},
  };
  Start();
  PostOption(VSVideoReaderGeneric::kMirrorArea, QVObj(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostOption(VSVideoReaderGeneric::kMirrorAreaLeft, QVObj(int32_t{c.left}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaTop, QVObj(int32_t{c.top}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaWidth, QVObj(int32_t{c.width}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaHeight, QVObj(int32_t{c.height}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaChange, QVObj(true));
    Sleep(200);
    const auto rects = m_Source.LastRects();
    EXPECT_TRUE(SameRect(rects.first, c.source))
        << rects.first.x << "," << rects.first.y << " " << rects.first.width << "x" << rects.first.height;
    EXPECT_TRUE(SameRect(rects.second, c.drawing))
        << rects.second.x << "," << rects.second.y << " " << rects.second.width << "x" << rects.second.height;
  }
  PostOption(VSVideoReaderGeneric::kMirrorArea, QVObj(false));
  Sleep(200);
  const auto rects = m_Source.LastRects();
  EXPECT_TRUE(SameRect(rects.first, (QVSRect{0, 0, 1280, 720})));
  EXPECT_TRUE(SameRect(rects.second, (QVSRect{0, 0, 1280, 720})));
}

TEST_F(ReaderTest, ARowPitchChangeMarksTheNextPicture) {
  Hold(true);
  Start();
  ASSERT_TRUE(WaitForPictures(1));
  uint32_t pitch = 7808;
  m_Source.SignalReconfig(kVFR_RowPitchChanged, &pitch);
  m_Reader->OnDataRequest(0, nullptr);
  ASSERT_TRUE(WaitForPictures(2));
  m_Reader->OnDataRequest(0, nullptr);
  ASSERT_TRUE(WaitForPictures(3));
  std::lock_guard<std::mutex> lock(m_Mutex);
  EXPECT_EQ(m_RowPitches, (std::vector<std::pair<uint32_t, uint32_t>>{{kVideoConfig_RowPitch, 7808}}));
  EXPECT_EQ(m_Kinds[0], kVSKind_Picture);
  EXPECT_EQ(m_Kinds[1], kVSKind_Reconfigured);
  EXPECT_EQ(m_Kinds[2], kVSKind_Picture);
}

TEST_F(ReaderTest, ADisplayChangePausesCaptureUntilNewBuffersExist) {
  Start();
  ASSERT_TRUE(WaitForPictures(2));
  m_Source.SignalReconfig(0, nullptr);
  Sleep(200);
  const int paused = m_Source.Captures();
  Sleep(300);
  EXPECT_EQ(m_Source.Captures(), paused);
  m_Source.SignalReconfig(kVFR_DisplayChanged, nullptr);
  Sleep(1500);  // the display settles for 500 ms first
  EXPECT_GT(m_Source.Captures(), paused);
  EXPECT_EQ(m_Source.m_Reconfigures.load(), 1);
}

TEST_F(ReaderTest, ARefusedPaceStepEndsTheReaderWithAnExitReport) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bRefusing = true;
  }
  Start();
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!m_bExited && std::chrono::steady_clock::now() < deadline) talk_base::Thread::Current()->ProcessMessages(20);
  EXPECT_TRUE(m_bExited);
  EXPECT_EQ(Pictures(), 0);
  EXPECT_EQ(m_Reader->GetState(), kState_Stopped);
}

}  // namespace
