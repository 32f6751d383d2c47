/*
 * Runs camera listing, format negotiation, streaming, error handling and clean-up against an
 * in-memory driver, so no hardware is needed. A test adds nodes to the driver, opens one through
 * the camera system and starts it with callbacks that feed a recorder. It then fills driver
 * buffers and waits on the recorder or on the driver's queue. Frames arrive on a capture thread,
 * so results are awaited with a time limit before they are checked. The driver's own counts of
 * requests, mappings and open descriptors show whether everything taken was given back.
 */
#include "platform/camera/V4L2CameraDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/camera/V4L2CameraSystem.h"
#include "tests/platform/camera/ScriptedV4L2Device.h"

namespace qvplatform {
namespace {

using qvtest::ScriptedFormat;
using qvtest::ScriptedNode;
using qvtest::ScriptedV4L2Device;

constexpr char kCameraNode[] = "/dev/video0";
// An upper bound, not a delay: a wait returns as soon as its condition holds, so the full time is
// spent only when a test is about to fail.
constexpr auto kLimit = std::chrono::seconds(5);

// Keeps what a capture thread delivers.
class FrameRecorder {
 public:
  // Copies width * 4 bytes from each row and leaves out whatever follows up to bytesPerRow, so
  // pixels_ is tightly packed and Pixel can index it by width alone. Only the last picture is
  // kept, while the sequence numbers pile up over all frames, across restarts too.
  void OnFrame(const CameraFrame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = frame.width;
    height_ = frame.height;
    pixels_.clear();
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.bytesPerRow;
      pixels_.insert(pixels_.end(), row, row + frame.width * 4);
    }
    sequences_.push_back(frame.sequence);
    changed_.notify_all();
  }
  void OnEnd(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    endReason_ = reason;
    // Counted rather than flagged, so a test can tell one report of the end from two.
    ++ends_;
    changed_.notify_all();
  }
  // Counts frames since the recorder was made, not since the latest Start, so a second run must
  // wait for the earlier frames plus its own. Frames that came before the call count as well,
  // because the condition is tested before sleeping.
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return sequences_.size() >= count; });
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return ends_ > 0; });
  }
  // Blue, green, red, alpha of a pixel of the last frame.
  std::vector<int> Pixel(int x, int y) {
    // Needs a recorded frame and a position inside it. In a 64 pixel wide frame, x 31 and y 7 give
    // byte (7 * 64 + 31) * 4 = 1916.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::vector<uint32_t> sequences() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequences_;
  }
  int ends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }
  std::string endReason() {
    std::lock_guard<std::mutex> lock(mutex_);
    return endReason_;
  }

 private:
  std::mutex mutex_;  // frames arrive on the capture thread
  std::condition_variable changed_;
  std::vector<uint8_t> pixels_;
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> sequences_;
  std::string endReason_;
  int ends_ = 0;
};

ScriptedNode Camera(std::vector<ScriptedFormat> formats, int rowPadding = 0) {
  ScriptedNode node;
  node.formats = std::move(formats);
  node.rowPadding = rowPadding;
  return node;
}

// A YUYV picture whose left half is white and right half black, with the
// driver's row padding.
std::vector<uint8_t> HalfWhiteYuyv(int width, int height, int bytesPerLine) {
  // The padding keeps 0xEE, so a converter that took the rows as packed would read these bytes as
  // picture and shift every later row.
  std::vector<uint8_t> picture(static_cast<size_t>(bytesPerLine) * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &picture[static_cast<size_t>(y) * bytesPerLine + x * 2];
      // Two bytes per pixel, luma first. In limited range 235 is white and 16 is black, and 128 in
      // the chroma byte means no colour.
      p[0] = x < width / 2 ? 235 : 16;
      p[1] = 128;
    }
  }
  return picture;
}

// Holds the driver, the system built on it and the recorder; driver_ must stay declared before
// system_, which is initialised from it. The callbacks capture the fixture, and each test keeps
// its device in a local variable, so the device is gone before the members its callbacks use.
class V4L2CameraDeviceTest : public ::testing::Test {
 protected:
  std::unique_ptr<CameraDevice> OpenCamera(const ScriptedNode& node) {
    driver_->AddNode(kCameraNode, node);
    std::string error;
    auto device = system_.Open(kCameraNode, &error);
    EXPECT_TRUE(device) << error;
    return device;
  }
  bool Start(CameraDevice& device, CameraSize wanted) {
    return device.Start(
        wanted, [this](const CameraFrame& frame) { recorder_.OnFrame(frame); },
        [this](const std::string& reason) { recorder_.OnEnd(reason); });
  }

  std::shared_ptr<ScriptedV4L2Device> driver_ = std::make_shared<ScriptedV4L2Device>();
  V4L2CameraSystem system_{driver_};
  FrameRecorder recorder_;
};

TEST_F(V4L2CameraDeviceTest, ListsStreamingCaptureNodesByCardNameAndClosesThem) {
  ScriptedNode camera = Camera({{V4L2_PIX_FMT_YUYV, {{640, 480}}}});
  camera.card = "Front Camera";
  ScriptedNode metadata;
  metadata.card = "Front Camera metadata";
  // Can stream but not capture video, so this node must be neither listed nor opened.
  metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  ScriptedNode second = Camera({{V4L2_PIX_FMT_MJPEG, {{1280, 720}}}});
  second.card = "USB Camera";
  driver_->AddNode("/dev/video0", camera);
  driver_->AddNode("/dev/video1", metadata);
  driver_->AddNode("/dev/video2", second);

  const std::vector<CameraDeviceInfo> devices = system_.Devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].id, "/dev/video0");
  EXPECT_EQ(devices[0].name, "Front Camera");
  EXPECT_EQ(devices[1].id, "/dev/video2");
  EXPECT_EQ(devices[1].name, "USB Camera");
  // A card name can only be asked for through an open descriptor, so listing opens nodes and has
  // to close them again.
  EXPECT_EQ(driver_->OpenDescriptors(), 0);

  std::string error;
  // A refused open must explain itself in the error string and leave no descriptor behind.
  EXPECT_FALSE(system_.Open("/dev/video1", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(driver_->OpenDescriptors(), 0);
}

TEST_F(V4L2CameraDeviceTest, ReportsFormatsWithTheirSizes) {
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_YUYV, {{640, 480}, {320, 240}}}, {V4L2_PIX_FMT_MJPEG, {{1280, 720}}}}));
  const std::vector<CameraFormat> formats = device->Formats();
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].fourcc, V4L2_PIX_FMT_YUYV);
  ASSERT_EQ(formats[0].sizes.size(), 2u);
  EXPECT_EQ(formats[0].sizes[1].width, 320);
  EXPECT_EQ(formats[0].sizes[1].height, 240);
  EXPECT_EQ(formats[1].fourcc, V4L2_PIX_FMT_MJPEG);
}

// What a node offers, and the format and size that must come out when 640 x 480 is asked for.
struct NegotiationCase {
  std::string name;
  std::vector<ScriptedFormat> offered;
  uint32_t wantFourcc;
  CameraSize wantSize;
};

// Found by GoogleTest through the argument's type, so a failure shows the case's name instead of
// its raw bytes.
void PrintTo(const NegotiationCase& c, std::ostream* out) { *out << c.name; }

class NegotiationTest : public V4L2CameraDeviceTest, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(NegotiationTest, ChoosesTheFormatAndTakesTheDriversSize) {
  const NegotiationCase& c = GetParam();
  auto device = OpenCamera(Camera(c.offered));
  ASSERT_TRUE(Start(*device, {640, 480}));
  // The format is read from the driver and the size from the device, so the two sides have to
  // agree on what was negotiated.
  EXPECT_EQ(driver_->NegotiatedFormat().pixelformat, c.wantFourcc);
  EXPECT_EQ(device->StreamSize().width, c.wantSize.width);
  EXPECT_EQ(device->StreamSize().height, c.wantSize.height);
  device->Stop();
}

// The first case lists MJPEG ahead of YUYV, so preference and not list order must decide. In the
// second the wanted size outweighs that preference, as YUYV offers only 320 x 240. In the last no
// format has 640 x 480, so the stream runs at the 320 x 240 the driver settles on.
INSTANTIATE_TEST_SUITE_P(
    Cases, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"UncompressedBeforeMjpeg",
                        {{V4L2_PIX_FMT_MJPEG, {{640, 480}}}, {V4L2_PIX_FMT_YUYV, {{640, 480}}}},
                        V4L2_PIX_FMT_YUYV, {640, 480}},
        NegotiationCase{"MjpegWhenOnlyItHasTheSize",
                        {{V4L2_PIX_FMT_YUYV, {{320, 240}}}, {V4L2_PIX_FMT_MJPEG, {{640, 480}}}},
                        V4L2_PIX_FMT_MJPEG, {640, 480}},
        NegotiationCase{"UnconvertibleFormatsPassedOver",
                        {{V4L2_PIX_FMT_SBGGR8, {{640, 480}}}, {V4L2_PIX_FMT_UYVY, {{640, 480}}}},
                        V4L2_PIX_FMT_UYVY, {640, 480}},
        NegotiationCase{"TheDriverAdjustsTheSize", {{V4L2_PIX_FMT_YUYV, {{320, 240}}}}, V4L2_PIX_FMT_YUYV,
                        {320, 240}}),
    [](const auto& info) { return info.param.name; });

TEST_F(V4L2CameraDeviceTest, StartFailsWithoutAConvertibleFormatAndMapsNothing) {
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_SBGGR8, {{640, 480}}}}));
  EXPECT_FALSE(Start(*device, {640, 480}));
  // The choice of format comes before any buffer request, so a failure there leaves nothing to
  // release.
  EXPECT_EQ(driver_->Count(VIDIOC_REQBUFS), 0);
  EXPECT_EQ(driver_->Mapped(), 0);
}

TEST_F(V4L2CameraDeviceTest, StartFailureGivesTheBuffersBack) {
  ScriptedNode node = Camera({{V4L2_PIX_FMT_YUYV, {{640, 480}}}});
  auto device = OpenCamera(node);
  // A driver that grants no buffers.
  ScriptedNode stingy = node;
  stingy.maxBuffers = 0;
  driver_->AddNode("/dev/video9", stingy);
  std::string error;
  auto other = system_.Open("/dev/video9", &error);
  ASSERT_TRUE(other);
  EXPECT_FALSE(Start(*other, {640, 480}));
  // Compares the two counts instead of expecting zero, so the check holds whether or not anything
  // was mapped before Start gave up.
  EXPECT_EQ(driver_->Mapped(), driver_->Unmapped());
  EXPECT_FALSE(driver_->Streaming());
}

// The whole run: buffers requested, mapped and queued, streaming on, a
// padded YUYV picture converted, its buffer given back, and on Stop
// streaming off, every mapping undone and the buffers released; the node
// closes with the device.
TEST_F(V4L2CameraDeviceTest, StreamsConvertsRequeuesAndCleansUp) {
  constexpr int kPadding = 32;
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_YUYV, {{64, 8}}}}, kPadding));
  ASSERT_TRUE(Start(*device, {64, 8}));
  EXPECT_EQ(driver_->RequestedBuffers(), V4L2CameraDevice::kBufferCount);
  EXPECT_EQ(driver_->Mapped(), static_cast<int>(V4L2CameraDevice::kBufferCount));
  EXPECT_EQ(driver_->Queued(), V4L2CameraDevice::kBufferCount);
  EXPECT_TRUE(driver_->Streaming());

  // The driver's row length includes the padding: 64 * 2 + 32 = 160 bytes, of which 128 are
  // picture.
  const int bytesPerLine = static_cast<int>(driver_->NegotiatedFormat().bytesperline);
  ASSERT_EQ(bytesPerLine, 64 * 2 + kPadding);
  for (int frame = 0; frame < 6; ++frame) {
    // Filling fails when no buffer is queued, and the camera may still hold some from earlier
    // rounds.
    ASSERT_TRUE(driver_->WaitForQueued(1, kLimit));
    ASSERT_TRUE(driver_->FillNextBuffer(HalfWhiteYuyv(64, 8, bytesPerLine)));
  }
  ASSERT_TRUE(recorder_.WaitForFrames(6));
  // The last buffer may come back only after its frame was delivered, so this waits instead of
  // reading the count once.
  EXPECT_TRUE(driver_->WaitForQueued(V4L2CameraDevice::kBufferCount, kLimit));
  EXPECT_EQ(recorder_.sequences(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // Samples the first and last row at the outer edges and at the seam, where x 31 is the last
  // white pixel and x 32 the first black one. A wrong row step would show in row 7.
  for (int y : {0, 7}) {
    for (int x : {0, 31}) {
      const std::vector<int> white = recorder_.Pixel(x, y);
      // The colour conversion may be off by up to two levels through rounding, but alpha must be
      // exactly 255.
      EXPECT_GE(white[0], 253);
      EXPECT_GE(white[1], 253);
      EXPECT_GE(white[2], 253);
      EXPECT_EQ(white[3], 255);
    }
    for (int x : {32, 63}) {
      const std::vector<int> black = recorder_.Pixel(x, y);
      EXPECT_LE(black[0], 2);
      EXPECT_LE(black[1], 2);
      EXPECT_LE(black[2], 2);
      EXPECT_EQ(black[3], 255);
    }
  }

  device->Stop();
  EXPECT_FALSE(driver_->Streaming());
  EXPECT_EQ(driver_->Count(VIDIOC_STREAMOFF), 1);
  EXPECT_EQ(driver_->Unmapped(), driver_->Mapped());
  EXPECT_EQ(driver_->Count(VIDIOC_REQBUFS), 2);  // the request and the release
  // The end callback is for captures that end by themselves, not for a Stop the caller asked for.
  EXPECT_EQ(recorder_.ends(), 0);
  // Stop leaves the node open so the device can start again; destroying the device closes it.
  EXPECT_EQ(driver_->OpenDescriptors(), 1);
  device.reset();
  EXPECT_EQ(driver_->OpenDescriptors(), 0);
}

TEST_F(V4L2CameraDeviceTest, SkipsDamagedAndUndecodableBuffersButKeepsStreaming) {
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_MJPEG, {{16, 16}}}}));
  ASSERT_TRUE(Start(*device, {16, 16}));
  // A JPEG begins with the bytes FF D8, so 300 bytes of 0x42 cannot be decoded.
  ASSERT_TRUE(driver_->FillNextBuffer(std::vector<uint8_t>(300, 0x42)));
  ASSERT_TRUE(driver_->FillNextBuffer(std::vector<uint8_t>(300, 0x42), V4L2_BUF_FLAG_ERROR));
  // Both buffers come back to the driver without a frame.
  EXPECT_TRUE(driver_->WaitForQueued(V4L2CameraDevice::kBufferCount, kLimit));
  device->Stop();
  EXPECT_TRUE(recorder_.sequences().empty());
  EXPECT_EQ(recorder_.ends(), 0);
}

TEST_F(V4L2CameraDeviceTest, ADeviceErrorMidStreamEndsCaptureCleanly) {
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_YUYV, {{16, 4}}}}));
  ASSERT_TRUE(Start(*device, {16, 4}));
  ASSERT_TRUE(driver_->FillNextBuffer(HalfWhiteYuyv(16, 4, 32)));
  ASSERT_TRUE(recorder_.WaitForFrames(1));

  // ENODEV is what a driver answers once its device is gone.
  driver_->FailNextDequeue(ENODEV);
  ASSERT_TRUE(recorder_.WaitForEnd());
  EXPECT_NE(recorder_.endReason().find("VIDIOC_DQBUF"), std::string::npos) << recorder_.endReason();
  // Nothing is taken from the driver after the end.
  driver_->FillNextBuffer(HalfWhiteYuyv(16, 4, 32));
  // Stop after a capture that has already ended must still leave everything unmapped, and must not
  // report a second end.
  device->Stop();
  EXPECT_EQ(recorder_.sequences().size(), 1u);
  EXPECT_EQ(recorder_.ends(), 1);
  EXPECT_EQ(driver_->Unmapped(), driver_->Mapped());
  EXPECT_FALSE(driver_->Streaming());

  // The device can stream again afterwards.
  ASSERT_TRUE(Start(*device, {16, 4}));
  ASSERT_TRUE(driver_->FillNextBuffer(HalfWhiteYuyv(16, 4, 32)));
  // Two in total, since the recorder still counts the frame from before the error.
  ASSERT_TRUE(recorder_.WaitForFrames(2));
  // Numbering begins again at 0 with the new stream.
  EXPECT_EQ(recorder_.sequences().back(), 0u);
  device->Stop();
}

TEST_F(V4L2CameraDeviceTest, StopWithoutFramesReturnsAndIsRepeatable) {
  auto device = OpenCamera(Camera({{V4L2_PIX_FMT_YUYV, {{16, 4}}}}));
  ASSERT_TRUE(Start(*device, {16, 4}));
  EXPECT_FALSE(Start(*device, {16, 4}));  // already streaming
  device->Stop();
  device->Stop();
  // The second Stop finds nothing streaming and must not reach the driver again.
  EXPECT_EQ(driver_->Count(VIDIOC_STREAMOFF), 1);
}

}  // namespace
}  // namespace qvplatform
