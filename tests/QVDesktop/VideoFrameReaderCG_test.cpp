// The screen reader on the display model, whose pixels encode their own
// coordinates: what lands where in the buffer, the cursor, the row pitch
// report, failures and reconfiguration notices.
#include "QVDesktop/VideoFrameReaderCG.h"

#include <gtest/gtest.h>

#include <vector>

#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "tests/QVDesktop/DesktopModelFixture.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace qvdesktoptest {
namespace {

namespace N = qvplatform::DisplayNotice;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
// Opaque, so a cursor of this colour replaces the picture beneath it and can be compared for
// equality.
constexpr uint32_t kRed = 0xFFFF0000;

struct Signal {
  int code;
  uint32_t pitch;
};

// Gives each test a model with one display, kMain, at x = 0. Tests place the cursor or further
// displays, call MakeReader, capture, and compare the buffer with the model's own pixel formula.
// Reader notices gather in signals_.
class ReaderTest : public DesktopModelTest, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    DesktopModelTest::SetUp();
    model_->AddDisplay(Display(kMain, 0, {DisplayModel::Mode(1, kWidth, kHeight)}));
  }

  // Points the reader at kMain through a mode notice. The signal is connected after that, so this
  // first notice is not recorded and tests count from an empty signals_.
  void MakeReader() {
    reader_ = std::make_unique<VideoFrameReaderCG>();
    ASSERT_TRUE(reader_->Init());
    reader_->OnReconfigure(kMain, N::kSetMode);
    reader_->SignalReconfig.connect(this, &ReaderTest::OnReconfig);
  }
  void OnReconfig(int code, void* payload) {
    // A notice without payload is stored with pitch 0; otherwise the payload is read as a uint32_t
    // while the signal is being delivered.
    signals_.push_back({code, payload ? *static_cast<uint32_t*>(payload) : 0});
  }

  void SetCursor(int32_t width, int32_t height, int32_t hotX, int32_t hotY, uint32_t value, int32_t x, int32_t y) {
    qvplatform::CursorImage cursor;
    cursor.width = width;
    cursor.height = height;
    cursor.hotX = hotX;
    cursor.hotY = hotY;
    // One premultiplied ARGB value fills the whole picture. The cast makes the product a size_t
    // rather than an int32_t.
    cursor.pixels.assign(size_t(width) * height, value);
    model_->SetCursor(cursor);
    model_->SetCursorPosition(x, y);
  }

  static uint32_t Pixel(PixelBuffer& buffer, int x, int y) {
    // Going through GetRow keeps this right for buffers whose rows are padded; x counts 32-bit
    // pixels and must lie within the row.
    return reinterpret_cast<const uint32_t*>(buffer.GetRow(y))[x];
  }

  // Every pixel of the w x h top left area shows the display at (x0, y0)
  // onwards, except those that `skip` names.
  template <typename Skip>
  static void ExpectDisplay(PixelBuffer& buffer, int w, int h, int x0, int y0, Skip skip) {
    // Five mismatches end the comparison, so a picture shifted by one pixel does not flood the
    // output with a failure per pixel.
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; ++y) {
      for (int x = 0; x < w && wrong < 5; ++x) {
        if (skip(x, y)) continue;
        if (Pixel(buffer, x, y) != DisplayModel::PixelAt(x0 + x, y0 + y)) {
          // std::hex comes after the coordinates, which therefore print in decimal.
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Pixel(buffer, x, y);
          ++wrong;
        }
      }
    }
  }

  std::unique_ptr<VideoFrameReaderCG> reader_;
  std::vector<Signal> signals_;
};

TEST_F(ReaderTest, TheWholeDisplayLandsInTheFrameBufferAndThePitchIsReportedOnce) {
  MakeReader();
  MacVideoFrameBuffer frame;
  ASSERT_TRUE(frame.Create(kWidth, kHeight, kWidth, kHeight));
  const QVSRect all{0, 0, kWidth, kHeight};
  ASSERT_TRUE(reader_->CaptureFrameToFrameBuffer(&frame, all, all, all));
  // The second capture with an unchanged pitch must add a frame to the total but no further
  // signal.
  ASSERT_TRUE(reader_->CaptureFrameToFrameBuffer(&frame, all, all, all));
  ExpectDisplay(*frame.GetPixelBuffer(), kWidth, kHeight, 0, 0, [](int, int) { return false; });
  ASSERT_EQ(signals_.size(), 1u);
  EXPECT_EQ(signals_[0].code, kVFR_RowPitchChanged);
  EXPECT_EQ(signals_[0].pitch, uint32_t(frame.GetBytesPerRow()));
  EXPECT_EQ(reader_->GetTotalFrames(), 2u);
}

TEST_F(ReaderTest, ASelectedAreaLandsAtTheTopLeftWithTheCursorWhereThePointerIs) {
  SetCursor(3, 3, 1, 1, kRed, 100, 50);
  MakeReader();
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(200, 100));
  // The area is in display coordinates, while the other two rectangles are in buffer coordinates.
  // Source and drawing sizes match, so nothing is scaled and buffer pixel (0, 0) shows display
  // pixel (60, 30).
  const QVSRect area{60, 30, 200, 100};
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, {0, 0, 200, 100}, area, {0, 0, 200, 100}));
  // The hot spot (100, 50) is (40, 20) in the area; the picture starts one
  // pixel up and left of it.
  auto inCursor = [](int x, int y) { return x >= 39 && x <= 41 && y >= 19 && y <= 21; };
  ExpectDisplay(buffer, 200, 100, 60, 30, inCursor);
  for (int y = 19; y <= 21; ++y) {
    for (int x = 39; x <= 41; ++x) EXPECT_EQ(Pixel(buffer, x, y), kRed) << x << "," << y;
  }
  EXPECT_TRUE(signals_.empty());  // pixel buffers have no pitch to report
}

TEST_F(ReaderTest, ATranslucentCursorIsBlendedOverThePicture) {
  SetCursor(1, 1, 0, 0, 0x80400000, 10, 10);  // premultiplied: half-covering dark red
  MakeReader();
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(kWidth, kHeight));
  const QVSRect all{0, 0, kWidth, kHeight};
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, all, all, all));
  const uint32_t under = DisplayModel::PixelAt(10, 10);
  // The source is already multiplied by its alpha, so just the picture is weighted, by 255 - 0x80
  // = 127; adding 127 before dividing rounds to nearest. A picture byte of 255 gives 32512 / 255 =
  // 127, and with the cursor's alpha of 128 that makes 255.
  auto blend = [](uint32_t s, uint32_t d) { return std::min(255u, s + (d * 127 + 127) / 255); };
  const uint32_t expected = blend(0x80, under >> 24) << 24 | blend(0x40, (under >> 16) & 0xFF) << 16 |
                            blend(0, (under >> 8) & 0xFF) << 8 | blend(0, under & 0xFF);
  EXPECT_EQ(Pixel(buffer, 10, 10), expected);
}

TEST_F(ReaderTest, AScaledCaptureFillsTheDrawingRectangleAndClearsTheRestWithinTheBuffer) {
  SetCursor(4, 4, 0, 0, kRed, 100, 60);
  MakeReader();
  // Exactly the destination's size: a write with another pitch or beyond
  // it is caught by the address sanitizer.
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(160, 120));
  // Half of 320 x 180 is 160 x 90. Centred in 120 rows it covers rows 15 to 104 and leaves 15 rows
  // above and below to be cleared.
  const QVSRect drawing{0, 15, 160, 90};
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, {0, 0, 160, 120}, {0, 0, kWidth, kHeight}, drawing));
  // Rows 0, 14, 105 and 119 are the outer and inner edges of the two cleared bands. In row 50 just
  // the alpha is compared, which does not depend on how scaling mixes neighbouring colours.
  for (int x = 0; x < 160; ++x) {
    EXPECT_EQ(Pixel(buffer, x, 0), 0u);
    EXPECT_EQ(Pixel(buffer, x, 14), 0u);
    EXPECT_EQ(Pixel(buffer, x, 105), 0u);
    EXPECT_EQ(Pixel(buffer, x, 119), 0u);
    EXPECT_EQ(Pixel(buffer, x, 50) >> 24, 0xFFu);
  }
  // The cursor at half size: (100, 60) becomes (50, 15 + 30).
  EXPECT_EQ(Pixel(buffer, 50, 45), kRed);
  EXPECT_EQ(Pixel(buffer, 51, 46), kRed);
  // The 4 x 4 cursor shrinks to 2 x 2, covering x 50 to 51 and y 45 to 46, so this pixel is just
  // outside it.
  EXPECT_NE(Pixel(buffer, 52, 47), kRed);
}

TEST_F(ReaderTest, RectanglesBeyondTheDisplayAndTheBufferAreClipped) {
  MakeReader();
  PixelBuffer buffer;
  // The source starts at (220, 100) and would end at (360, 220), 40 past the display both ways;
  // 140 x 120 likewise exceeds the buffer by 40 both ways. Clipping leaves 100 x 80 on both sides.
  ASSERT_TRUE(buffer.Create(100, 80));
  // Source and destination both reach past their pictures by the same
  // amount: what remains is copied unscaled.
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, {0, 0, 140, 120}, {kWidth - 100, kHeight - 80, 140, 120},
                                                 {0, 0, 140, 120}));
  ExpectDisplay(buffer, 100, 80, kWidth - 100, kHeight - 80, [](int, int) { return false; });
}

TEST_F(ReaderTest, WithTwoDisplaysNoCursorIsDrawnButOneIsStillNeeded) {
  model_->AddDisplay(Display(kSecond, kWidth, {DisplayModel::Mode(2, 640, 480)}));
  SetCursor(3, 3, 1, 1, kRed, 100, 50);
  MakeReader();
  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(kWidth, kHeight));
  const QVSRect all{0, 0, kWidth, kHeight};
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, all, all, all));
  ExpectDisplay(buffer, kWidth, kHeight, 0, 0, [](int, int) { return false; });
  model_->SetCursorAvailable(false);
  // Created after the successful capture, so the message found below belongs to the failing one.
  LogCapture log;
  EXPECT_FALSE(reader_->CaptureFrameToPixelBuffer(&buffer, all, all, all));
  EXPECT_TRUE(log.Contains("VideoFrameReader - read frame error"));
}

TEST_F(ReaderTest, AFailedGrabIsAFailedCapture) {
  MakeReader();
  MacVideoFrameBuffer frame;
  ASSERT_TRUE(frame.Create(kWidth, kHeight, kWidth, kHeight));
  const QVSRect all{0, 0, kWidth, kHeight};
  // Unplugged after MakeReader, so setting up succeeds and it is the grab itself that fails. Such
  // a capture must neither report a pitch nor count as a frame.
  model_->UnplugDisplay(kMain);
  LogCapture log;
  EXPECT_FALSE(reader_->CaptureFrameToFrameBuffer(&frame, all, all, all));
  EXPECT_TRUE(log.Contains("VideoFrameReader - read frame error"));
  EXPECT_TRUE(signals_.empty());
  EXPECT_EQ(reader_->GetTotalFrames(), 0u);
}

TEST_F(ReaderTest, NoticesReportTheChangeAndMoveToTheDisplayTheyName) {
  model_->AddDisplay(Display(kSecond, kWidth, {DisplayModel::Mode(2, 640, 480)}));
  MakeReader();
  // The start of a configuration is signalled but leaves the reader on kMain; the 0x40 notice does
  // neither. The mode notice both signals and moves the reader to kSecond, which makes two signals
  // from three notices.
  reader_->OnReconfigure(kSecond, N::kBeginConfiguration);
  EXPECT_EQ(reader_->GetFrameSize().width, kWidth);
  reader_->OnReconfigure(kSecond, 0x40);  // no change that counts
  EXPECT_EQ(reader_->GetFrameSize().width, kWidth);
  reader_->OnReconfigure(kSecond, N::kSetMode);
  EXPECT_EQ(reader_->GetFrameSize().width, 640);
  ASSERT_EQ(signals_.size(), 2u);
  EXPECT_EQ(signals_[0].code, kVFR_DisplayWillChange);
  EXPECT_EQ(signals_[1].code, kVFR_DisplayChanged);

  PixelBuffer buffer;
  ASSERT_TRUE(buffer.Create(640, 480));
  const QVSRect all{0, 0, 640, 480};
  ASSERT_TRUE(reader_->CaptureFrameToPixelBuffer(&buffer, all, all, all));
  // The capture rectangle is relative to the display, but the model's pixels encode desktop
  // coordinates, and kSecond begins at x = kWidth.
  ExpectDisplay(buffer, 640, 480, kWidth, 0, [](int, int) { return false; });
}

TEST_F(ReaderTest, OtherFrameBuffersAndMissingServicesFail) {
  MakeReader();
  // A valid VSFrameBuffer that is not a MacVideoFrameBuffer, which the reader must refuse.
  struct ForeignBuffer : VSFrameBuffer {
    void* GetData() override { return nullptr; }
  } foreign;
  const QVSRect all{0, 0, kWidth, kHeight};
  EXPECT_FALSE(reader_->CaptureFrameToFrameBuffer(&foreign, all, all, all));
  EXPECT_NE(reader_->GetFrameBufferList(), nullptr);
  // Removed after reader_ was initialised, so the failure below is that of a new reader finding no
  // services.
  DesktopDisplayServices::Uninstall();
  VideoFrameReaderCG withoutServices;
  EXPECT_FALSE(withoutServices.Init());
}

}  // namespace
}  // namespace qvdesktoptest
