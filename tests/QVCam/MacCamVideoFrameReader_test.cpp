/*
 * Runs MacCamVideoFrameReader against a fake camera system, from the choice of a camera through
 * the copying of frames to the video filter. A test adds cameras, makes and initialises the
 * reader, sets a picture size if it needs one, calls Start and then delivers frames by hand. The
 * fake camera's pixels encode their place and frame number, the placeholder has colours of its own
 * and destinations start out as 0x77, so camera, placeholder, black and untouched memory can be
 * told apart. The camera's name and the data folder reach the reader as process-wide
 * notifications, which is why the fixture resets them.
 */
#include "QVCam/MacCamVideoFrameReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QVCam/CamMacAudioReader.h"
#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "common/FacilityRegistry.h"
#include "libyuv/convert.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "platform/camera/FakeCameraDevice.h"
#include "platform/camera/FakeCameraPicture.h"
#include "platform/camera/FakeCameraSystem.h"
#include "tests/QVCam/CamTestPictures.h"

namespace {

using qvplatform::CameraSize;
using qvplatform::FakeCameraPicture;
using qvplatform::FakeCameraSystem;
using qvtest::PixelOf;

constexpr const char* kVideoSourceKey = "QV_Cam_Config_Video_Source";

std::vector<uint8_t> CameraPixel(int x, int y, uint32_t sequence) {
  // Gives the bytes in the order blue, green, red, alpha, as PixelOf does, so the two can be
  // compared directly.
  const FakeCameraPicture::Bgra p = FakeCameraPicture::PixelAt(x, y, sequence);
  return {p.b, p.g, p.r, p.a};
}

void PostVideoSource(const std::string& name) {
  QVObjMap data;
  data["VALUE"] = QVObj(name);
  NotificationManager::Instance()->PostNotification(kVideoSourceKey, data);
}

// Counts the pixels of the width x height top left of `buffer` that are
// not the camera's frame `sequence`.
int WrongCameraPixels(PixelBuffer& buffer, int width, int height, uint32_t sequence) {
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    // Each differing pixel adds 1. Counting gives one message for a bad picture where an assertion
    // per pixel could give 640 x 480 = 307200.
    for (int x = 0; x < width; ++x) wrong += PixelOf(buffer, x, y) != CameraPixel(x, y, sequence);
  }
  return wrong;
}

class MacCamVideoFrameReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { PostVideoSource(""); }
  void TearDown() override {
    // The reader goes first, while the camera system and the data folder still exist, and the
    // reset that follows finds no reader to forward to.
    reader_.reset();
    PostVideoSource("");
  }

  MacCamVideoFrameReader& MakeReader() {
    reader_ = std::make_unique<MacCamVideoFrameReader>(cameras_);
    // EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot stand in a function that
    // returns a reference. A failed Init is reported and the test goes on.
    EXPECT_TRUE(reader_->Init());
    return *reader_;
  }
  // Null once the camera is closed, and after another Start it may be a different camera, so tests
  // ask again instead of keeping the pointer.
  qvplatform::FakeCameraDevice* Camera() { return cameras_->LatestDevice(); }
  // A pixel buffer of the size, filled with 0x77 so that what is written shows.
  static std::unique_ptr<PixelBuffer> Destination(int width, int height) {
    auto buffer = std::make_unique<PixelBuffer>();
    EXPECT_TRUE(buffer->Create(width, height));
    qvtest::Fill(*buffer, 0x77);
    return buffer;
  }
  bool Copy(PixelBuffer* buffer) { return reader_->CaptureFrameToPixelBuffer(buffer, {}, {}, {}); }

  std::shared_ptr<FakeCameraSystem> cameras_ = std::make_shared<FakeCameraSystem>();
  // Built before a test makes its reader, so the folder has been posted by then. A test that
  // writes no file into it runs without a placeholder.
  qvtest::DataFolder data_;
  std::unique_ptr<MacCamVideoFrameReader> reader_;
};

TEST_F(MacCamVideoFrameReaderTest, TheCamerasFramesReachTheFrameBuffersPixelForPixel) {
  cameras_->AddCamera("cam0", "Desk Camera");
  MacCamVideoFrameReader& reader = MakeReader();
  EXPECT_EQ(reader.GetFrameSize().width, 640);
  EXPECT_EQ(reader.GetFrameSize().height, 480);
  VSFrameBufferList* list = reader.GetFrameBufferList();
  ASSERT_NE(list, nullptr);
  // Two buffers, with the target the same size as the camera's frame, so no scaling enters the
  // comparison.
  ASSERT_TRUE(list->Create(2, reader.GetFrameSize(), reader.GetFrameSize()));
  reader.Start();
  ASSERT_TRUE(reader.IsCapturing());
  ASSERT_NE(Camera(), nullptr);

  ASSERT_TRUE(Camera()->DeliverFrame());
  auto* buffer = static_cast<MacVideoFrameBuffer*>(list->Current());
  ASSERT_TRUE(reader.CaptureFrameToFrameBuffer(buffer, {}, {}, {}));
  // The last argument is the frame's number, and the camera counts from 0.
  EXPECT_EQ(WrongCameraPixels(*buffer->GetPixelBuffer(), 640, 480, 0), 0);

  // The newest of several frames, into the next buffer.
  ASSERT_TRUE(Camera()->DeliverFrame());
  ASSERT_TRUE(Camera()->DeliverFrame());
  list->Next();
  buffer = static_cast<MacVideoFrameBuffer*>(list->Current());
  ASSERT_TRUE(reader.CaptureFrameToFrameBuffer(buffer, {}, {}, {}));
  // Frames 1 and 2 have arrived since the last copy and 2 is expected: the reader passes over a
  // frame that nobody fetched.
  EXPECT_EQ(WrongCameraPixels(*buffer->GetPixelBuffer(), 640, 480, 2), 0);

  reader.Stop();
  EXPECT_FALSE(reader.IsCapturing());
  EXPECT_EQ(Camera(), nullptr);  // closed
}

TEST_F(MacCamVideoFrameReaderTest, WithoutACameraEveryCopyShowsThePlaceholderCentredOnBlack) {
  data_.WritePlaceholder(qvtest::BmpBytes(8, 6));
  MacCamVideoFrameReader& reader = MakeReader();
  reader.Start();
  EXPECT_FALSE(reader.IsCapturing());
  auto buffer = Destination(640, 480);
  // A second round shows that drawing the placeholder does not use it up.
  for (int copy = 0; copy < 2; ++copy) {
    // False says that no camera frame was copied, not that the buffer is untouched: the
    // placeholder and the black around it have been written.
    EXPECT_FALSE(Copy(buffer.get()));
    // (640 - 8) / 2 and (480 - 6) / 2.
    EXPECT_EQ(PixelOf(*buffer, 316, 237), qvtest::PlaceholderPixel(0, 0));
    // The last pixel of the 8 x 6 picture, at 316 + 7 and 237 + 5.
    EXPECT_EQ(PixelOf(*buffer, 323, 242), qvtest::PlaceholderPixel(7, 5));
    // The points are two corners of the buffer and the pixels just left of, right of, above and
    // below the placeholder. Black here has alpha 0 as well.
    for (auto [x, y] : {std::pair{0, 0}, {315, 237}, {324, 242}, {316, 236}, {316, 243}, {639, 479}})
      EXPECT_EQ(PixelOf(*buffer, x, y), (std::vector<uint8_t>{0, 0, 0, 0})) << x << "," << y;
  }
}

TEST_F(MacCamVideoFrameReaderTest, APlaceholderLargerThanThePictureIsCutToItsMiddle) {
  data_.WritePlaceholder(qvtest::BmpBytes(40, 30));
  MacCamVideoFrameReader& reader = MakeReader();
  ASSERT_TRUE(reader.SetImageSize(16, 12));
  auto buffer = Destination(16, 12);
  EXPECT_FALSE(Copy(buffer.get()));
  // Half of the surplus is cut on each side: (40 - 16) / 2 = 12 columns and (30 - 12) / 2 = 9
  // rows, so the corner (0, 0) shows placeholder pixel (12, 9).
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 11}, {15, 11}})
    EXPECT_EQ(PixelOf(*buffer, x, y), qvtest::PlaceholderPixel(x + 12, y + 9)) << x << "," << y;
}

TEST_F(MacCamVideoFrameReaderTest, WithoutAPlaceholderFileTheCopyIsBlack) {
  MacCamVideoFrameReader& reader = MakeReader();
  auto buffer = Destination(64, 48);
  ASSERT_TRUE(reader.SetImageSize(64, 48));
  // The copy reports failure but still writes, since the 0x77 fill has to give way to black.
  EXPECT_FALSE(Copy(buffer.get()));
  EXPECT_EQ(PixelOf(*buffer, 32, 24), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(MacCamVideoFrameReaderTest, CopiesBeforeTheFirstFrameFailWithoutWriting) {
  cameras_->AddCamera("cam0", "Desk Camera");
  MacCamVideoFrameReader& reader = MakeReader();
  reader.Start();
  auto buffer = Destination(640, 480);
  // A camera that runs but has sent nothing yet is treated differently from no camera: the
  // destination keeps its content and gets neither placeholder nor black.
  EXPECT_FALSE(Copy(buffer.get()));
  EXPECT_EQ(PixelOf(*buffer, 0, 0), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77}));
  EXPECT_EQ(PixelOf(*buffer, 639, 479), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77}));

  // Nor does a frame of an earlier run count.
  ASSERT_TRUE(Camera()->DeliverFrame());
  // The stored frame has to be dropped between Stop and the next copy, or a restarted reader would
  // show a picture from before the pause.
  reader.Stop();
  reader.Start();
  EXPECT_FALSE(Copy(buffer.get()));
}

struct GeometryCase {
  std::string name;
  CameraSize camera;
  // Extra bytes at the end of each camera row, beyond width x 4.
  int rowPadding;
  CameraSize picture;  // the reader's image size and the destination's
  bool copied;
};

void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class CopyGeometryTest : public MacCamVideoFrameReaderTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(CopyGeometryTest, CopiesRowByRowWithinBothSizes) {
  const GeometryCase& c = GetParam();
  data_.WritePlaceholder(qvtest::BmpBytes(4, 4));
  cameras_->AddCamera("cam0", "Desk Camera", {c.camera}, c.rowPadding);
  MacCamVideoFrameReader& reader = MakeReader();
  ASSERT_TRUE(reader.SetImageSize(c.picture.width, c.picture.height));
  reader.Start();
  ASSERT_TRUE(Camera()->DeliverFrame());
  auto buffer = Destination(c.picture.width, c.picture.height);
  EXPECT_EQ(Copy(buffer.get()), c.copied);

  // Picture and destination share their top left corner, and nothing is scaled or centred. A 64 x
  // 48 camera and a 40 x 30 picture have the first 40 columns of the first 30 rows in common.
  const int width = std::min(c.camera.width, c.picture.width);
  const int height = std::min(c.camera.height, c.picture.height);
  if (c.copied) {
    EXPECT_EQ(WrongCameraPixels(*buffer, width, height, 0), 0);
    // Beyond a smaller camera picture the destination is left alone.
    if (c.camera.width < c.picture.width) {
      EXPECT_EQ(PixelOf(*buffer, c.camera.width, 0), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77}));
    }
  } else {
    // For a 64 x 48 picture this gives left 30 and top 22, so placeholder pixel (1, 2) is looked
    // for at (31, 24).
    const int left = (c.picture.width - 4) / 2, top = (c.picture.height - 4) / 2;
    EXPECT_EQ(PixelOf(*buffer, left + 1, top + 2), qvtest::PlaceholderPixel(1, 2));
    EXPECT_EQ(PixelOf(*buffer, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
}

// The first two cases lie on either side of the limit for 64-pixel rows: 256 + 60 = 316 bytes, and
// 316 / 64 is 4 in whole numbers, while 256 + 64 = 320 bytes give 5 and the frame is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyGeometryTest,
    ::testing::Values(
        // Padding of less than a row's width keeps 4 bytes per pixel by
        // integer division: copied, row by row.
        GeometryCase{"PaddedRows", {64, 48}, 60, {64, 48}, true},
        GeometryCase{"RowsPaddedByAWholeWidthShowThePlaceholder", {64, 48}, 64, {64, 48}, false},
        GeometryCase{"ASmallerCameraPictureFillsTheTopLeft", {32, 24}, 0, {64, 48}, true},
        GeometryCase{"ALargerCameraPictureIsCut", {64, 48}, 8, {40, 30}, true}),
    [](const auto& info) { return info.param.name; });

// The camera's coordinates that a pixel of its picture encodes.
std::pair<int, int> CameraCoordinates(const std::vector<uint8_t>& pixel) {
  // Blue and green carry the low eight bits of x and y. Red adds three high bits for x and, above
  // them, two for y, so x can reach 2047 and y 1023. Column 1365 is 5 x 256 + 85: blue is 85 and
  // the low bits of red are 5.
  return {pixel[0] | ((pixel[2] & 0x07) << 8), pixel[1] | (((pixel[2] >> 3) & 0x03) << 8)};
}

struct PipelineCase {
  std::string name;
  CameraSize camera;
  CameraSize target;
};

void PrintTo(const PipelineCase& c, std::ostream* out) { *out << c.name; }

// The stage's way through the camera reader: frame buffers for the target
// and the camera's frame, a capture into the target, then the default
// filter. Its rows are 64-byte aligned, so the filter must read them with
// the pitch that the reader announced, whatever the width.
class CameraToFilterTest : public MacCamVideoFrameReaderTest,
                           public ::testing::WithParamInterface<PipelineCase>,
                           public sigslot::has_slots<> {
 public:
  void OnReconfig(int code, void* data) {
    // The signal serves several codes, and data is read as a number just for this one. The value
    // is copied at once, so the pointer is not needed after the call.
    if (code == kVFR_RowPitchChanged) announced_.push_back(*static_cast<uint32_t*>(data));
  }

 protected:
  std::vector<uint32_t> announced_;
};

TEST_P(CameraToFilterTest, EveryPixelArrivesInPlaceAtTheBuffersRowPitch) {
  const PipelineCase& c = GetParam();
  cameras_->AddCamera("cam0", "Desk Camera", {c.camera});
  MacCamVideoFrameReader& reader = MakeReader();
  // Connected before the buffers exist, so that no announcement is missed. In a TEST_P body the
  // object's type is a generated subclass, and the cast gives connect the class that the member
  // pointer belongs to.
  reader.SignalReconfig.connect(static_cast<CameraToFilterTest*>(this), &CameraToFilterTest::OnReconfig);
  ASSERT_TRUE(reader.SetImageSize(c.camera.width, c.camera.height));
  const QVSRect target{0, 0, static_cast<float>(c.target.width), static_cast<float>(c.target.height)};
  VSFrameBufferList* list = reader.GetFrameBufferList();
  ASSERT_TRUE(list->Create(2, target, reader.GetFrameSize()));
  reader.Start();
  ASSERT_TRUE(Camera()->DeliverFrame());
  auto* buffer = static_cast<MacVideoFrameBuffer*>(list->Current());
  ASSERT_TRUE(reader.CaptureFrameToFrameBuffer(buffer, target, reader.GetFrameSize(), target));
  reader.Stop();

  const int pitch = buffer->GetBytesPerRow();
  // With rows packed tightly a filter that ignored the pitch would pass unnoticed, so the case is
  // given up if there is no padding.
  ASSERT_GT(pitch, c.target.width * 4) << "the case needs padded rows";
  // Exactly one announcement is expected, carrying the pitch of the buffer that was written.
  EXPECT_EQ(announced_, (std::vector<uint32_t>{static_cast<uint32_t>(pitch)}));

  // Each target pixel shows the camera's pixel at its place, scaled by the
  // whole factor between the two sizes.
  PixelBuffer& pixels = *buffer->GetPixelBuffer();
  // Whole-number factors: 640 / 320 = 2 and 480 / 240 = 2 in the narrower case, 1 and 1 when the
  // sizes are equal.
  const int factorX = c.camera.width / c.target.width, factorY = c.camera.height / c.target.height;
  int misplaced = 0;
  for (int y = 0; y < c.target.height; ++y) {
    for (int x = 0; x < c.target.width; ++x) {
      const auto [cx, cy] = CameraCoordinates(PixelOf(pixels, x, y));
      // Dividing by the factor accepts whichever camera pixel of a block the scaling took: with
      // factor 2, target column 5 may show camera column 10 or 11.
      misplaced += cx / factorX != x || cy / factorY != y;
    }
  }
  EXPECT_EQ(misplaced, 0);

  // The filter told the pitch makes the planes of the picture laid out packed.
  std::vector<uint8_t> packed(static_cast<size_t>(c.target.width) * c.target.height * 4);
  // Copies the picture without its row padding. This is the reference input, converted by libyuv
  // directly and then compared with what the filter makes of the padded rows.
  for (int y = 0; y < c.target.height; ++y)
    std::memcpy(&packed[static_cast<size_t>(y) * c.target.width * 4], pixels.GetRow(y),
                static_cast<size_t>(c.target.width) * 4);
  const size_t area = static_cast<size_t>(c.target.width) * c.target.height;
  // An I420 picture is a full plane of brightness and two planes of a quarter of the area each.
  // For 320 x 240 that is 76800 + 19200 + 19200 = 115200 bytes, with the second plane at area and
  // the third at area x 5 / 4.
  std::vector<uint8_t> expected(area * 3 / 2), planes(area * 3 / 2);
  const int w = c.target.width, h = c.target.height;
  libyuv::ARGBToI420(packed.data(), w * 4, expected.data(), w, expected.data() + area, w / 2,
                     expected.data() + area * 5 / 4, w / 2, w, h);
  VSPVideoFilterIpp filter;
  tVideoConfig geometry{};
  geometry.srcWidth = geometry.dstWidth = static_cast<uint32_t>(w);
  geometry.srcHeight = geometry.dstHeight = static_cast<uint32_t>(h);
  geometry.pixelDepth = 32;
  geometry.scale = 1.0f;
  geometry.kind = kVideoConfig_Open;
  ASSERT_TRUE(filter.SetConfig(&geometry));
  // The field kind tells which part of the structure counts. The geometry goes in first with the
  // opening configuration, and this second one brings the pitch alone.
  tVideoConfig rowPitch{};
  rowPitch.kind = kVideoConfig_RowPitch;
  // Uses the number the reader announced, not the one read from the buffer, so the chain from the
  // signal to the filter is what gets checked.
  rowPitch.rowPitch = announced_.back();
  filter.OnReconfig(&rowPitch);
  uint8_t* table[3] = {planes.data(), planes.data() + area, planes.data() + area * 5 / 4};
  // The filter gets the padded buffer itself. At 1366 pixels it has to skip 5504 - 5464 = 40 bytes
  // after each row, and a slip would shift the later rows.
  filter.Filter(32, buffer->GetData(), table);
  // EXPECT_TRUE on the comparison keeps a failure from printing the contents of both vectors.
  EXPECT_TRUE(planes == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CameraToFilterTest,
    ::testing::Values(
        // 1366 x 4 = 5464 bytes, a row of 5504 in the buffer.
        PipelineCase{"AWidthThatIsNoMultipleOf16", {1366, 768}, {1366, 768}},
        // The camera's 640 x 480 into a 320 x 240 target in a 640-wide buffer.
        PipelineCase{"ATargetNarrowerThanTheCamera", {640, 480}, {320, 240}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MacCamVideoFrameReaderTest, StopLogsTheSessionsEnd) {
  cameras_->AddCamera("cam0", "Desk Camera");
  MacCamVideoFrameReader& reader = MakeReader();
  reader.Start();
  // Log capture begins after Start, so the texts found below come from stopping.
  LogCapture log;
  reader.Stop();
  const std::string text = log.Text();
  const size_t closing = text.find("close camera ...");
  const size_t session = text.find("Session stopRunning ...");
  const size_t closed = text.find("close camera succeed.");
  ASSERT_NE(closing, std::string::npos);
  ASSERT_NE(session, std::string::npos);
  ASSERT_NE(closed, std::string::npos);
  // The end of the session has to be logged between the other two messages.
  EXPECT_LT(closing, session);
  EXPECT_LT(session, closed);
}

TEST_F(MacCamVideoFrameReaderTest, StartsTheChosenCameraElseTheDefault) {
  cameras_->AddCamera("cam0", "Desk Camera");
  cameras_->AddCamera("cam1", "Second Camera");
  MacCamVideoFrameReader& reader = MakeReader();
  PostVideoSource("Second Camera");
  // The new name is known at once, before a camera has been opened.
  EXPECT_EQ(reader.GetSelectedVideoDevice(), "Second Camera");
  reader.Start();
  ASSERT_TRUE(reader.IsCapturing());
  EXPECT_EQ(Camera()->Info().id, "cam1");
  // Only at the next Start.
  PostVideoSource("No Such Camera");
  EXPECT_EQ(Camera()->Info().id, "cam1");
  reader.Stop();
  reader.Start();
  // No camera has the posted name, so the restart falls back to cam0, the default, and does not
  // stay with cam1.
  EXPECT_EQ(Camera()->Info().id, "cam0");
}

TEST_F(MacCamVideoFrameReaderTest, ACameraThatFailsShowsThePlaceholder) {
  data_.WritePlaceholder(qvtest::BmpBytes(8, 6));
  cameras_->AddCamera("cam0", "Desk Camera");
  MacCamVideoFrameReader& reader = MakeReader();
  reader.Start();
  ASSERT_TRUE(Camera()->DeliverFrame());
  auto buffer = Destination(640, 480);
  // A good copy first, so that a frame is known to be at hand when the camera fails. The failure
  // must win over that stored frame.
  ASSERT_TRUE(Copy(buffer.get()));
  ASSERT_TRUE(Camera()->Fail("unplugged"));
  EXPECT_FALSE(Copy(buffer.get()));
  EXPECT_EQ(PixelOf(*buffer, 316, 237), qvtest::PlaceholderPixel(0, 0));
  EXPECT_EQ(PixelOf(*buffer, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  reader.Stop();
}

TEST_F(MacCamVideoFrameReaderTest, SizeAndFormatChangeOnlyWhileNoCaptureRuns) {
  cameras_->AddCamera("cam0", "Desk Camera", {{640, 480}, {320, 240}});
  MacCamVideoFrameReader& reader = MakeReader();
  ASSERT_TRUE(reader.SetImageSize(320, 240));
  reader.Start();
  // The image size also settles the size at which the camera is opened, here the second of the two
  // it offers.
  EXPECT_EQ(Camera()->StreamSize().width, 320);
  EXPECT_FALSE(reader.SetImageSize(640, 480));
  EXPECT_FALSE(reader.SetImageFormat(MacCamVideoFrameReader::kPixelFormatBGRA));
  // The refused call must leave the size as it was.
  EXPECT_EQ(reader.GetFrameSize().width, 320);
  reader.Stop();
  EXPECT_TRUE(reader.SetImageSize(640, 480));
}

TEST_F(MacCamVideoFrameReaderTest, DestroyingARunningReaderStopsTheCamera) {
  cameras_->AddCamera("cam0", "Desk Camera");
  MakeReader().Start();
  ASSERT_TRUE(Camera()->started());
  // Stop has not been called, so closing the camera falls to the destructor.
  reader_.reset();
  EXPECT_EQ(Camera(), nullptr);
}

TEST(CameraReaderFactoriesTest, MakeTheCameraReadersByName) {
  // Create returns void*, so the pointer is first cast to the base class it was stored as;
  // dynamic_cast can then look for the concrete reader. The unique_ptr takes over ownership.
  std::unique_ptr<VideoFrameReader> video(
      static_cast<VideoFrameReader*>(FacilityRegistry::Instance()->Create(MacCamVideoFrameReader::kFacilityName)));
  EXPECT_NE(dynamic_cast<MacCamVideoFrameReader*>(video.get()), nullptr);
  std::unique_ptr<AudioReader> audio(
      static_cast<AudioReader*>(FacilityRegistry::Instance()->Create(CamMacAudioReader::kFacilityName)));
  EXPECT_NE(dynamic_cast<CamMacAudioReader*>(audio.get()), nullptr);
}

}  // namespace
