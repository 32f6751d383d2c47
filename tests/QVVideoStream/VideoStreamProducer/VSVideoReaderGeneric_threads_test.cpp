#include "QVVideoStream/VideoStreamProducer/VSVideoReaderGeneric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

// A picture source that fills every capture with the capture's number in
// every byte, and records what it was asked to draw and when.
class NumberedPictureSource : public VideoFrameReader {
 public:
  NumberedPictureSource(int width, int height) : m_Frame{0, 0, static_cast<float>(width), static_cast<float>(height)} {}

  // Before the reader starts.
  void SetFrameSize(int width, int height) {
    m_Frame = QVSRect{0, 0, static_cast<float>(width), static_cast<float>(height)};
  }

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
    m_CaptureTimes.push_back(Clock::now());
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
  std::vector<Clock::time_point> CaptureTimes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_CaptureTimes;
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
  std::vector<Clock::time_point> m_CaptureTimes;
  QVSRect m_LastSource{};
  QVSRect m_LastDrawing{};
};

// The reader with the producer's and the encoder's parts played by the
// test: each picture is taken at once (unless holding, or holding copies and
// the picture is the suspension's copy shown again) and the pace step passes
// (unless refusing).
class ReaderTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    talk_base::ThreadManager::WrapCurrentThread();
    m_Context.board.m_PictureRate = VSPictureRate::Paced(50);
  }
  void TearDown() override { Stop(); }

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
    m_PictureTimes.push_back(Clock::now());
    m_IsCopy.push_back(m_bNextIsCopy);
    const bool hold = m_bHolding || (m_bHoldingCopies && m_bNextIsCopy);
    m_bNextIsCopy = false;
    m_Changed.notify_all();
    if (!hold) m_Reader->OnDataRequest(0, nullptr);
  }
  void OnPaceRequest(int, void* status) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A request without a status announces the suspension's copy.
    if (status == nullptr) {
      ++m_ReEmitRequests;
      m_bNextIsCopy = true;
    }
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
  bool WaitForCopies(int count) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, kWaitLimit, [&] {
      return std::count(m_IsCopy.begin(), m_IsCopy.end(), true) >= count;
    });
  }
  bool WaitForCaptures(int count) {
    const auto deadline = Clock::now() + kWaitLimit;
    while (m_Source.Captures() < count) {
      if (Clock::now() > deadline) return false;
      Sleep(5);
    }
    return true;
  }
  // Until a capture was asked for with these rectangles.
  bool WaitForRects(const QVSRect& source, const QVSRect& drawing) {
    const auto deadline = Clock::now() + kWaitLimit;
    for (;;) {
      const auto rects = m_Source.LastRects();
      if (SameRect(rects.first, source) && SameRect(rects.second, drawing)) return true;
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "last source " << rects.first.x << "," << rects.first.y << " " << rects.first.width << "x"
                      << rects.first.height << ", drawing " << rects.second.x << "," << rects.second.y << " "
                      << rects.second.width << "x" << rects.second.height;
        return false;
      }
      Sleep(5);
    }
  }
  void SetMirrorArea(int left, int top, int width, int height) {
    PostOption(VSVideoReaderGeneric::kMirrorAreaLeft, QVObj(int32_t{left}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaTop, QVObj(int32_t{top}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaWidth, QVObj(int32_t{width}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaHeight, QVObj(int32_t{height}));
    PostOption(VSVideoReaderGeneric::kMirrorAreaChange, QVObj(true));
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
  std::vector<Clock::time_point> m_PictureTimes;
  std::vector<bool> m_IsCopy;
  std::vector<std::pair<uint32_t, uint32_t>> m_RowPitches;
  int m_ReEmitRequests = 0;
  bool m_bNextIsCopy = false;
  bool m_bHolding = false;
  bool m_bHoldingCopies = false;
  bool m_bRefusing = false;
  std::atomic<bool> m_bExited{false};
};

// The pacing is read from the captures' own time stamps. A capture may come
// late on a loaded machine, but never early: picture k is due k / rate
// seconds after the first, so N captures span (N - 1) / rate at least. A
// wait of whole milliseconds (28 for 35 a second) would take 35 pictures in
// 980 ms, 35.71 a second, not the 35 the stream states.
TEST_F(ReaderTest, PacesAtThePlaysRateOnAnAbsoluteSchedule) {
  struct Case {
    int rate;
    int captures;
  };
  for (const Case& c : {Case{35, 36}, Case{60, 61}, Case{10, 12}}) {
    SCOPED_TRACE(c.rate);
    m_Context.board.m_PictureRate = VSPictureRate::Paced(c.rate);
    const size_t before = m_Source.CaptureTimes().size();
    Start();
    ASSERT_TRUE(WaitForCaptures(static_cast<int>(before) + c.captures));
    Stop();
    const std::vector<Clock::time_point> times = m_Source.CaptureTimes();
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(times[before + c.captures - 1] - times[before]);
    EXPECT_GE(span.count(), int64_t{c.captures - 1} * 1000000 / c.rate);
  }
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
  m_Context.board.m_PictureRate = VSPictureRate::Paced(100);
  Start();
  ASSERT_TRUE(WaitForPictures(2));
  m_Reader->Suspend();
  ASSERT_TRUE(WaitForCopies(2));
  int captures = 0;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const size_t first = static_cast<size_t>(std::find(m_IsCopy.begin(), m_IsCopy.end(), true) - m_IsCopy.begin());
    ASSERT_GE(first, 1u);
    // Nothing was captured once the suspension began: every picture after
    // the last capture is the saved copy, with the content of that capture.
    captures = m_Source.Captures();
    EXPECT_EQ(captures, static_cast<int>(first));
    EXPECT_NE(m_Pixels[first], m_Pixels[first - 1]);
    for (size_t i = first; i < m_IsCopy.size(); ++i) {
      EXPECT_TRUE(m_IsCopy[i]) << i;
      EXPECT_EQ(m_Pixels[i], m_Pixels[first]) << i;
      EXPECT_EQ(m_FirstBytes[i], m_FirstBytes[first - 1]) << i;
    }
    EXPECT_EQ(m_ReEmitRequests, static_cast<int>(m_IsCopy.size() - first));
    // 61 passes of 10 ms lie between two showings; late passes only
    // stretch that, and half of it leaves room for one late showing.
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_PictureTimes[first + 1] - m_PictureTimes[first]);
    EXPECT_GE(gap.count(), 300);
  }
  m_Reader->Resume();
  EXPECT_TRUE(WaitForCaptures(captures + 1));
}

// The encoder converts a picture on its own thread after the reader handed
// it on. A stop while suspended must leave the copy last shown alive until
// the reader is destroyed, which its owner does after stopping the encoder.
TEST_F(ReaderTest, AStopWhileSuspendedLeavesTheShownCopyToTheEncoder) {
  m_Context.board.m_PictureRate = VSPictureRate::Paced(100);
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bHoldingCopies = true;
  }
  Start();
  ASSERT_TRUE(WaitForPictures(2));
  m_Reader->Suspend();
  ASSERT_TRUE(WaitForCopies(1));
  uint8_t* copy = nullptr;
  uint8_t expected = 0;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    copy = static_cast<uint8_t*>(m_Pixels.back());
    expected = m_FirstBytes.back();
  }
  m_Reader->PreStop();
  // The encoder still converting the copy: every byte of its first row.
  const std::vector<uint8_t> row(copy, copy + 1280 * 4);
  EXPECT_EQ(std::count(row.begin(), row.end(), expected), 1280 * 4);
  m_Reader->OnDataRequest(0, nullptr);
  m_Reader->Destroy(true);
  m_Reader = nullptr;
}

struct MirrorCase {
  const char* name;
  int left, top, width, height;
  QVSRect source, drawing;
};

TEST_F(ReaderTest, TheMirrorAreaIsClampedToTheFrameAndFitted) {
  const MirrorCase cases[] = {
      {"inside the frame", 100, 50, 800, 600, {100, 50, 800, 600}, {160, 0, 960, 720}},
      {"past the right and bottom edges", 1000, 600, 800, 600, {1000, 600, 280, 120}, {0, 85, 1280, 549}},
      {"negative origin, no size", -40, -10, 0, 0, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"origin beyond the frame", 5000, 5000, 10, 10, {1279, 719, 1, 1}, {280, 0, 720, 720}},
  };
  Start();
  PostOption(VSVideoReaderGeneric::kMirrorArea, QVObj(true));
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMirrorArea(c.left, c.top, c.width, c.height);
    EXPECT_TRUE(WaitForRects(c.source, c.drawing));
  }
  PostOption(VSVideoReaderGeneric::kMirrorArea, QVObj(false));
  EXPECT_TRUE(WaitForRects(QVSRect{0, 0, 1280, 720}, QVSRect{0, 0, 1280, 720}));
}

// On the host side the capture frame is the host's screen, larger than the
// peer's target: an area beyond the target's size is still inside the frame.
TEST_F(ReaderTest, TheMirrorAreaMayLieBeyondTheTargetInALargerFrame) {
  const MirrorCase cases[] = {
      {"beyond the target, inside the frame", 1400, 800, 400, 200, {1400, 800, 400, 200}, {0, 40, 1280, 640}},
      {"past the frame's edges", 1800, 1000, 400, 200, {1800, 1000, 120, 80}, {100, 0, 1080, 720}},
  };
  m_Source.SetFrameSize(1920, 1080);
  Start();
  PostOption(VSVideoReaderGeneric::kMirrorArea, QVObj(true));
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMirrorArea(c.left, c.top, c.width, c.height);
    EXPECT_TRUE(WaitForRects(c.source, c.drawing));
  }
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
  EXPECT_TRUE(WaitForCaptures(paused + 1));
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
