// The video filters against the BT.601 formula (also for flat fields made
// smaller), against themselves with packed and padded rows, and against
// libswscale for the resize.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <ostream>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppNV12.h"
#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppPitch.h"
#include "QVVideoStream/VideoStreamProducer/ippFilterFactory.h"
#include "base/sigslot.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "tests/QVVideoStream/VideoStreamProducer/AllocationCounter.h"

namespace {

// Sets every field not named here to zero, so the record carries a row pitch of 0. The sizes and
// the scale are passed separately and nothing here ties them together: the caller must give
// destination sizes that fit the scale and are even, because the chroma planes are half as wide
// and half as high.
tVideoConfig Geometry(int srcWidth, int srcHeight, int dstWidth, int dstHeight, float scale, int depth = 32) {
  tVideoConfig config{};
  config.srcWidth = static_cast<uint32_t>(srcWidth);
  config.srcHeight = static_cast<uint32_t>(srcHeight);
  config.dstWidth = static_cast<uint32_t>(dstWidth);
  config.dstHeight = static_cast<uint32_t>(dstHeight);
  config.pixelDepth = static_cast<uint32_t>(depth);
  config.scale = scale;
  config.kind = kVideoConfig_Open;
  return config;
}

// Only the kind and the pitch are filled in; the sizes, depth and scale stay zero. A filter must
// therefore look at the kind first and take nothing but the pitch, or this record would wipe out
// the geometry it already has.
tVideoConfig RowPitchRecord(uint32_t pitch) {
  tVideoConfig config{};
  config.kind = kVideoConfig_RowPitch;
  config.rowPitch = pitch;
  return config;
}

// An I420 picture with a sentinel margin after each plane, to catch writes
// past the end.
struct Planes {
  // Bytes allocated after each plane beyond its size. A filter that writes less than 64 bytes too
  // far lands here, where MarginsIntact can see it, and not in foreign memory.
  static constexpr size_t kMargin = 64;
  // Fills the planes themselves as well as the margins, so a sample the filter has not touched
  // still reads 0xA5. The tests use that to tell whether anything was written at all.
  static constexpr uint8_t kSentinel = 0xA5;

  // The table points into the vectors' own buffers, so the vectors must not be resized afterwards.
  // Returning a Planes by value is fine, since a moved vector keeps its buffer, but a copy would
  // have a table that still points into the original.
  Planes(int w, int h) : width(w), height(h) {
    for (int i = 0; i < 3; ++i) data[i].assign(Size(i) + kMargin, kSentinel);
    table[0] = data[0].data();
    table[1] = data[1].data();
    table[2] = data[2].data();
  }
  // The chroma halves round down, so this is right for even sizes only. At 64x36 the luma plane
  // has 2304 samples and each chroma plane 32 * 18 = 576.
  size_t Size(int plane) const {
    return plane == 0 ? static_cast<size_t>(width) * height : static_cast<size_t>(width / 2) * (height / 2);
  }
  bool MarginsIntact() const {
    for (int i = 0; i < 3; ++i) {
      for (size_t j = Size(i); j < data[i].size(); ++j) {
        if (data[i][j] != kSentinel) return false;
      }
    }
    return true;
  }
  // Compares the samples only, not the margins, and takes the sizes from this picture: the other
  // one must have the same width and height.
  bool SamePicture(const Planes& other) const {
    for (int i = 0; i < 3; ++i) {
      if (std::memcmp(data[i].data(), other.data[i].data(), Size(i)) != 0) return false;
    }
    return true;
  }
  // Coordinates are luma coordinates for every plane and are halved for chroma. In a 64x32
  // picture, At(1, 63, 31) reads index 15 * 32 + 31 = 511, the last Cb sample.
  uint8_t At(int plane, int x, int y) const {
    return plane == 0 ? data[0][y * width + x] : data[plane][(y / 2) * (width / 2) + x / 2];
  }

  int width;
  int height;
  std::vector<uint8_t> data[3];
  uint8_t* table[3];
};

// Counts the filter's requests; may spoil the source on each, as a reader
// that captures into it at once would.
struct RequestListener : public sigslot::has_slots<> {
  // Runs inside the filter's signal call, before the filter goes on. Source bytes read after the
  // request are therefore already 0x5A, and the planes come out different from the reference.
  void OnRequest(int kind, void* payload) {
    ++requests;
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(payload, nullptr);
    if (spoil) std::memset(spoil->data(), 0x5A, spoil->size());
  }
  int requests = 0;
  // Not owned. Null leaves the source as it is; otherwise the vector must live as long as the
  // listener is connected.
  std::vector<uint8_t>* spoil = nullptr;
};

// A picture of `depth` bits from colour channels given per pixel, with
// `pitch` bytes per row (0: packed) and a sentinel in the padding.
template <typename Colour>
std::vector<uint8_t> MakePicture(int depth, int width, int height, int pitch, Colour colour) {
  // The depth becomes a size in bytes here, and the layout below is chosen by that size. An
  // unknown depth such as 8 thus gets the same pixels as whichever depth shares its size.
  const int bytes = VSPVideoFilterIpp::BytesPerPixel(depth);
  if (pitch == 0) pitch = width * bytes;
  std::vector<uint8_t> picture(static_cast<size_t>(pitch) * height, 0xFF);  // white: a leak would show
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Left unset on purpose of the callback: `colour` has to write all three channels for each
      // pixel.
      uint8_t r, g, b;
      colour(x, y, &r, &g, &b);
      uint8_t* pixel = &picture[static_cast<size_t>(y) * pitch + x * bytes];
      if (bytes == 2) {
        // Red takes the top five bits, green six, blue the low five. Orange (255, 128, 0) gives 31
        // << 11 | 32 << 5 | 0 = 0xFC00, stored low byte first as 00 FC.
        const uint16_t packed = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        pixel[0] = static_cast<uint8_t>(packed & 0xFF);
        pixel[1] = static_cast<uint8_t>(packed >> 8);
      } else {
        // Blue comes first in memory, then green, then red. SwscaleFormat names the same order for
        // libswscale, so the two have to change together.
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
        if (bytes == 4) pixel[3] = 0x80;  // alpha is ignored
      }
    }
  }
  return picture;
}

// A smooth test picture: every channel a slow wave.
void SmoothColour(int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = static_cast<uint8_t>(128 + 100 * std::sin(x / 57.0) * std::cos(y / 43.0));
  *g = static_cast<uint8_t>(128 + 70 * std::sin((x + y) / 71.0) + 30 * std::sin(x / 6.0 + y / 9.0));
  *b = static_cast<uint8_t>(128 + 110 * std::cos((x - 2 * y) / 97.0));
}

// ---- Pure colours against the formula --------------------------------------

struct Colour {
  const char* name;
  uint8_t r, g, b;
};

// The names become parts of test names, so each must be unique and made of letters, digits or
// underscores only.
const Colour kColours[] = {{"black", 0, 0, 0},       {"white", 255, 255, 255}, {"red", 255, 0, 0},
                           {"green", 0, 255, 0},     {"blue", 0, 0, 255},      {"yellow", 255, 255, 0},
                           {"cyan", 0, 255, 255},    {"magenta", 255, 0, 255}, {"grey", 128, 128, 128},
                           {"orange", 255, 128, 0}};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Colour.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const Colour& c, std::ostream* out) { *out << c.name; }

// The value a 16-bit source actually carries: 5 or 6 bits widened by
// repeating the top bits.
uint8_t Through565(uint8_t value, int bits) {
  // The shift 2 * bits - 8 is 2 for five bits and 4 for six, which brings the top kept bits down
  // into the gap. 128 in five bits is kept as 16 and widens to 128 | 4 = 132; in six bits it is
  // kept as 32 and widens to 128 | 2 = 130. 255 stays 255 either way.
  const int kept = value >> (8 - bits);
  return static_cast<uint8_t>((kept << (8 - bits)) | (kept >> (2 * bits - 8)));
}

// ITU-R BT.601, 8-bit limited range.
void Bt601(double r, double g, double b, double* y, double* cb, double* cr) {
  *y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  *cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  *cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
}

// The planes a flat field of `colour` gives from a `depth`-bit source.
void ExpectedYCbCr(int depth, const Colour& colour, double* y, double* cb, double* cr) {
  // The loss of a 16-bit source belongs in the expected value, or it would use up the tolerance.
  // Orange's green of 128 arrives as 130, which moves Y from 146.0 to 147.0. The other depths
  // carry the channels unchanged.
  double r = colour.r, g = colour.g, b = colour.b;
  if (depth == 16) {
    r = Through565(colour.r, 5);
    g = Through565(colour.g, 6);
    b = Through565(colour.b, 5);
  }
  Bt601(r, g, b, y, cb, cr);
}

std::vector<uint8_t> FlatPicture(int depth, int width, int height, const Colour& colour) {
  return MakePicture(depth, width, height, 0, [&](int, int, uint8_t* r, uint8_t* g, uint8_t* b) {
    *r = colour.r;
    *g = colour.g;
    *b = colour.b;
  });
}

// Every `step`-th sample of each plane (1: all, to the last row and column).
void ExpectFlat(const Planes& planes, int depth, const Colour& colour, int step) {
  double y, cb, cr;
  ExpectedYCbCr(depth, colour, &y, &cb, &cr);
  const double expected[3] = {y, cb, cr};
  // The expected values are fractions while samples are whole numbers. Red should give Y 81.48 and
  // Cb 90.20, so Y may be 81 or 82 and Cb 89, 90 or 91.
  const double tolerance[3] = {1.0, 1.5, 1.5};
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? planes.width : planes.width / 2;
    const int height = plane == 0 ? planes.height : planes.height / 2;
    // The step shrinks near the end so that the last row is always checked. With 32 rows and a
    // step of 5 the rows are 0, 5, ... 30, then 31. On the last row the distance left is 0, and
    // the inner maximum of 1 is what lets the loop end. The columns below work alike.
    for (int py = 0; py < height; py += std::min(step, std::max(1, height - 1 - py))) {
      for (int px = 0; px < width; px += std::min(step, std::max(1, width - 1 - px))) {
        const uint8_t value = planes.data[plane][static_cast<size_t>(py) * width + px];
        // A failed assertion leaves this function only, so one bad sample is reported per call and
        // the calling test goes on.
        ASSERT_NEAR(value, expected[plane], tolerance[plane])
            << colour.name << ", " << depth << "-bit, plane " << plane << " at " << px << "," << py;
      }
    }
  }
}

class PureColourTest : public ::testing::TestWithParam<std::tuple<int, Colour>> {};

// Source and destination have the same size, so no resize takes part and an error here comes from
// the colour conversion or the reading of the pixel layout.
TEST_P(PureColourTest, ConvertsByTheBt601Formula) {
  const int depth = std::get<0>(GetParam());
  const Colour colour = std::get<1>(GetParam());
  const int kWidth = 64, kHeight = 32;
  std::vector<uint8_t> picture = FlatPicture(depth, kWidth, kHeight, colour);

  VSPVideoFilterIpp filter;
  RequestListener listener;
  filter.SignalDataRequest.connect(&listener, &RequestListener::OnRequest);
  tVideoConfig config = Geometry(kWidth, kHeight, kWidth, kHeight, 1.0f, depth);
  ASSERT_TRUE(filter.SetConfig(&config));
  Planes planes(kWidth, kHeight);
  EXPECT_EQ(filter.Filter(depth, picture.data(), planes.table), 0);

  // One picture must give exactly one request, whatever its depth.
  EXPECT_EQ(listener.requests, 1);
  EXPECT_TRUE(planes.MarginsIntact());
  ExpectFlat(planes, depth, colour, 5);
}

// 8 is no known depth and is read as BGRA.
INSTANTIATE_TEST_SUITE_P(DepthsAndColours, PureColourTest,
                         ::testing::Combine(::testing::Values(16, 24, 32, 8), ::testing::ValuesIn(kColours)),
                         [](const auto& info) {
                           // Gives names such as orange_16bit. The depth has to be in the name,
                           // because each colour appears once for every depth.
                           return std::string(std::get<1>(info.param).name) + "_" +
                                  std::to_string(std::get<0>(info.param)) + "bit";
                         });

// A smaller picture keeps its colour, up to the last row and column.
struct ShrinkCase {
  // The scale need not be the exact ratio of the sizes. 97x55 at 1.5 is 64.67x36.67, which is cut
  // to 64x36, so a little of the source is left over at the right and bottom.
  int srcWidth, srcHeight, dstWidth, dstHeight;
  float scale;
};

void PrintTo(const ShrinkCase& c, std::ostream* out) {
  *out << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x" << c.dstHeight;
}

class FlatShrinkTest : public ::testing::TestWithParam<std::tuple<ShrinkCase, Colour>> {};

TEST_P(FlatShrinkTest, KeepsTheColourToTheEdges) {
  const ShrinkCase c = std::get<0>(GetParam());
  const Colour colour = std::get<1>(GetParam());
  for (int depth : {32, 24, 16}) {
    const std::vector<uint8_t> picture = FlatPicture(depth, c.srcWidth, c.srcHeight, colour);
    VSPVideoFilterIpp filter;
    tVideoConfig config = Geometry(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, c.scale, depth);
    ASSERT_TRUE(filter.SetConfig(&config));
    Planes planes(c.dstWidth, c.dstHeight);
    filter.Filter(depth, picture.data(), planes.table);
    EXPECT_TRUE(planes.MarginsIntact());
    // Mixing equal samples gives the same sample again, so in a flat picture every destination
    // sample can be checked, edges included. A wrong one points to a read outside the picture or
    // to a sample not written.
    ExpectFlat(planes, depth, colour, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(ScalesAndColours, FlatShrinkTest,
                         ::testing::Combine(::testing::Values(ShrinkCase{96, 54, 64, 36, 1.5f},  // exactly 1.5
                                                              ShrinkCase{97, 55, 64, 36, 1.5f},  // 1.5, truncated
                                                              ShrinkCase{96, 56, 48, 28, 2.0f}),  // halved
                                            ::testing::ValuesIn(kColours)),
                         [](const auto& info) {
                           // Gives names such as red_97x55_to_64x36. The scale is not part of the
                           // name, so two cases that differ only in scale would clash.
                           const ShrinkCase& c = std::get<0>(info.param);
                           return std::string(std::get<1>(info.param).name) + "_" + std::to_string(c.srcWidth) + "x" +
                                  std::to_string(c.srcHeight) + "_to_" + std::to_string(c.dstWidth) + "x" +
                                  std::to_string(c.dstHeight);
                         });

// ---- Row pitch ---------------------------------------------------------------

struct PitchCase {
  int depth;
  float scale;
};

void PrintTo(const PitchCase& c, std::ostream* out) { *out << c.depth << "-bit, scale " << c.scale; }

class PitchFilterTest : public ::testing::TestWithParam<PitchCase> {
 protected:
  static constexpr int kWidth = 100;  // 200, 300 or 400 bytes: never a multiple of 64
  static constexpr int kHeight = 60;

  // Cuts to a whole number and clears the lowest bit to keep the size even for the halved chroma.
  // At scale 1.5 the width 100 gives 66.67, then 66, and the height 60 gives 40; at 2.0 they give
  // 50 and 30.
  int DestinationSize(int size) const { return static_cast<int>(size / GetParam().scale) & ~1; }

  // What the default filter makes of the same picture with packed rows.
  Planes Reference() {
    // Runs without any row pitch record and with no listener to spoil the source. The failed check
    // below is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    const PitchCase& c = GetParam();
    VSPVideoFilterIpp filter;
    tVideoConfig config = Geometry(kWidth, kHeight, DestinationSize(kWidth), DestinationSize(kHeight), c.scale, c.depth);
    EXPECT_TRUE(filter.SetConfig(&config));
    std::vector<uint8_t> packed = MakePicture(c.depth, kWidth, kHeight, 0, SmoothColour);
    Planes planes(DestinationSize(kWidth), DestinationSize(kHeight));
    filter.Filter(c.depth, packed.data(), planes.table);
    return planes;
  }

  // A filter over the picture laid out with `pitch`; the listener spoils the
  // source as soon as it is told the picture was read.
  Planes FilterPadded(VSPVideoFilterIpp* filter, int pitch) {
    // `pitch` only lays out the picture here; the filter must have been configured and told the
    // same pitch before. Its planes match the reference only if it skips the padding and has
    // finished with the source when it makes its request.
    const PitchCase& c = GetParam();
    std::vector<uint8_t> padded = MakePicture(c.depth, kWidth, kHeight, pitch, SmoothColour);
    RequestListener listener;
    listener.spoil = &padded;
    filter->SignalDataRequest.connect(&listener, &RequestListener::OnRequest);
    Planes planes(DestinationSize(kWidth), DestinationSize(kHeight));
    filter->Filter(c.depth, padded.data(), planes.table);
    // The filter is used again with another listener and another picture, while this listener and
    // the picture it spoils end with this call.
    filter->SignalDataRequest.disconnect(&listener);
    EXPECT_EQ(listener.requests, 1);
    EXPECT_TRUE(planes.MarginsIntact());
    return planes;
  }
};

// The default filter and the pitch filter both read the capture's buffers
// with the pitch they were told: the buffers' rows are aligned.
TEST_P(PitchFilterTest, FollowsTheLatestRowPitchAndNeverReadsThePadding) {
  const PitchCase& c = GetParam();
  const Planes reference = Reference();
  const int rowBytes = kWidth * VSPVideoFilterIpp::BytesPerPixel(c.depth);

  // Both are driven through the base class and held to one reference, so the two must agree with
  // each other sample for sample.
  std::unique_ptr<VSPVideoFilterIpp> filters[] = {std::make_unique<VSPVideoFilterIpp>(),
                                                  std::make_unique<VSPVideoFilterIppPitch>()};
  for (const std::unique_ptr<VSPVideoFilterIpp>& filter : filters) {
    SCOPED_TRACE(typeid(*filter).name());
    tVideoConfig config =
        Geometry(kWidth, kHeight, DestinationSize(kWidth), DestinationSize(kHeight), c.scale, c.depth);
    ASSERT_TRUE(filter->SetConfig(&config));
    // No pitch yet: packed rows.
    EXPECT_TRUE(FilterPadded(filter.get(), 0).SamePicture(reference));

    // The encoder's path for row-pitch records; each new pitch counts.
    for (int padding : {48, 112, 48, 8}) {
      // A pitch counts bytes, not pixels: a 24-bit row of 300 bytes becomes 412 with a padding of
      // 112, which is no multiple of 3. Going from 112 back to 48 and down to 8 shows that a
      // smaller pitch replaces a larger one.
      tVideoConfig pitch = RowPitchRecord(static_cast<uint32_t>(rowBytes + padding));
      filter->OnReconfig(&pitch);
      EXPECT_EQ(filter->GetRowPitch(), static_cast<uint32_t>(rowBytes + padding));
      EXPECT_TRUE(FilterPadded(filter.get(), rowBytes + padding).SamePicture(reference)) << "padding " << padding;
    }
    // A geometry record keeps the pitch.
    filter->OnReconfig(&config);
    // The geometry record has a row pitch of 0, and OnReconfig must not take that as packed rows.
    // SetConfig with such a record does go back to packed rows, as PitchFilterOptionTest checks.
    EXPECT_TRUE(FilterPadded(filter.get(), rowBytes + 8).SamePicture(reference));
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndScales, PitchFilterTest,
                         ::testing::Values(PitchCase{32, 1.0f}, PitchCase{24, 1.0f}, PitchCase{16, 1.0f},
                                           PitchCase{32, 1.5f}, PitchCase{24, 2.0f}, PitchCase{16, 1.5f}));

// The pitch arrives as a notification under the option's name, not by a call on the filter. 7808
// is 1920 * 4 = 7680 bytes of pixels plus 128 of padding, so the step before and after SetConfig
// tells the two states apart.
TEST(PitchFilterOptionTest, RowPitchOptionSetsThePitch) {
  VSPVideoFilterIppPitch filter;
  QVObjMap data;
  data["VALUE"] = QVObj(uint32_t{7808});
  NotificationManager::Instance()->PostNotification(VSPVideoFilterIppPitch::kRowPitchOption, data);
  EXPECT_EQ(filter.GetRowPitch(), 7808u);
  EXPECT_EQ(filter.GetSourceRowStep(32, 1920), 7808);
  // SetConfig starts over with packed rows.
  tVideoConfig config = Geometry(1920, 1080, 1920, 1080, 1.0f);
  filter.SetConfig(&config);
  EXPECT_EQ(filter.GetSourceRowStep(32, 1920), 7680);
}

TEST(DefaultFilterTest, RowPitchRecordLeavesTheGeometryAlone) {
  VSPVideoFilterIpp filter;
  tVideoConfig config = Geometry(64, 32, 64, 32, 1.0f);
  ASSERT_TRUE(filter.SetConfig(&config));
  tVideoConfig pitch = RowPitchRecord(4096);
  filter.OnReconfig(&pitch);
  EXPECT_EQ(filter.GetConfig().dstWidth, 64u);
  // 64 pixels of four bytes need only 256 bytes; the step of 4096 shows that the record's pitch is
  // used in place of the packed width.
  EXPECT_EQ(filter.GetSourceRowStep(32, 64), 4096);
  std::vector<uint8_t> picture = MakePicture(32, 64, 32, 4096, SmoothColour);
  Planes planes(64, 32);
  filter.Filter(32, picture.data(), planes.table);
  // The last luma sample stands for the whole picture. It is written only if the filter still had
  // its 64x32 geometry after the pitch record, whose sizes are zero.
  EXPECT_NE(planes.At(0, 63, 31), Planes::kSentinel);
}

// A filter that was never configured must leave the planes alone and still signal once. The source
// is black, which would convert to Y 16, so a first sample still at the sentinel means nothing was
// written.
TEST(DefaultFilterTest, WithoutGeometryOnlyTheRequestIsMade) {
  VSPVideoFilterIpp filter;
  RequestListener listener;
  filter.SignalDataRequest.connect(&listener, &RequestListener::OnRequest);
  std::vector<uint8_t> picture(64 * 32 * 4, 0);
  Planes planes(64, 32);
  filter.Filter(32, picture.data(), planes.table);
  EXPECT_EQ(listener.requests, 1);
  EXPECT_EQ(planes.At(0, 0, 0), Planes::kSentinel);
}

// ---- Resize against libswscale -------------------------------------------------

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  // Turns the mean squared difference into decibels against a peak of 255. A mean square of 1
  // gives 48.1 dB, and higher means closer. Equal pictures would divide by zero, so they get 99,
  // which is above every limit used here.
  double squares = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 / (squares / count));
}

// The format must describe the bytes MakePicture writes: 16-bit values low byte first, otherwise
// blue, green, red. A format with red first would swap the two colours in the reference.
AVPixelFormat SwscaleFormat(int depth) {
  // libyuv's "ARGB", "RGB24" and "RGB565" in FFmpeg's names.
  if (depth == 16) return AV_PIX_FMT_RGB565LE;
  if (depth == 24) return AV_PIX_FMT_BGR24;
  return AV_PIX_FMT_BGRA;
}

// Expects packed rows, since the source stride is worked out from the width alone. No colour
// details are set, so libswscale converts by its default, BT.601 in limited range, which is the
// formula the filter is held to.
Planes SwscaleReference(int depth, const std::vector<uint8_t>& picture, int srcWidth, int srcHeight, int dstWidth,
                        int dstHeight) {
  Planes planes(dstWidth, dstHeight);
  SwsContext* context = sws_getContext(srcWidth, srcHeight, SwscaleFormat(depth), dstWidth, dstHeight,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  EXPECT_NE(context, nullptr);
  // Without a context the planes go back still full of the sentinel, so the comparison fails as
  // well and nothing is read through a null pointer.
  if (!context) return planes;
  const uint8_t* source[4] = {picture.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {srcWidth * VSPVideoFilterIpp::BytesPerPixel(depth), 0, 0, 0};
  uint8_t* destination[4] = {planes.table[0], planes.table[1], planes.table[2], nullptr};
  const int destinationStride[4] = {dstWidth, dstWidth / 2, dstWidth / 2, 0};
  // The picture is handed over as one slice, from row 0 over the full source height. The
  // destination strides are the plain plane widths, because the margin of a Planes comes after the
  // last row and not after each one.
  sws_scale(context, source, sourceStride, 0, srcHeight, destination, destinationStride);
  sws_freeContext(context);
  return planes;
}

struct ResizeCase {
  int depth;
  int dstWidth;
  int dstHeight;
  float scale;
  // Below these the picture is off (half a pixel off gives 44 to 49 dB on Y).
  // libswscale widens 16-bit samples in its own way, so those compare lower.
  double minLumaPsnr;
  double minChromaPsnr;
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
  *out << c.depth << "-bit to " << c.dstWidth << "x" << c.dstHeight;
}

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTest, MatchesLibswscaleBilinear) {
  const ResizeCase& c = GetParam();
  const int kSrcWidth = 1920, kSrcHeight = 1080;
  const std::vector<uint8_t> picture = MakePicture(c.depth, kSrcWidth, kSrcHeight, 0, SmoothColour);
  const Planes reference = SwscaleReference(c.depth, picture, kSrcWidth, kSrcHeight, c.dstWidth, c.dstHeight);

  VSPVideoFilterIpp filter;
  tVideoConfig config = Geometry(kSrcWidth, kSrcHeight, c.dstWidth, c.dstHeight, c.scale, c.depth);
  ASSERT_TRUE(filter.SetConfig(&config));
  Planes planes(c.dstWidth, c.dstHeight);
  filter.Filter(c.depth, picture.data(), planes.table);
  EXPECT_TRUE(planes.MarginsIntact());
  for (int i = 0; i < 3; ++i) {
    // Size leaves out the margins, which are equal in both pictures and would raise the result.
    EXPECT_GT(Psnr(planes.data[i].data(), reference.data[i].data(), planes.Size(i)),
              i == 0 ? c.minLumaPsnr : c.minChromaPsnr)
        << "plane " << i;
  }
}

// 52 dB allows a mean squared difference of about 0.41 and 49 dB about 0.82, so the 24- and 32-bit
// cases must agree to within a level or so. The first case keeps the size, which leaves only the
// colour conversion and the halving of the chroma to compare.
INSTANTIATE_TEST_SUITE_P(ScalesAndDepths, ResizeTest,
                         ::testing::Values(ResizeCase{32, 1920, 1080, 1.0f, 52, 49},
                                           ResizeCase{32, 1280, 720, 1.5f, 52, 49},
                                           ResizeCase{32, 960, 540, 2.0f, 52, 49},
                                           ResizeCase{24, 1280, 720, 1.5f, 52, 49},
                                           ResizeCase{16, 960, 540, 2.0f, 39.5, 44}));

// ---- NV12 ------------------------------------------------------------------------

TEST(NV12FilterTest, InterleavesTheDefaultFiltersChroma) {
  const int kWidth = 320, kHeight = 180;
  const std::vector<uint8_t> picture = MakePicture(32, 640, 360, 0, SmoothColour);
  tVideoConfig config = Geometry(640, 360, kWidth, kHeight, 2.0f);
  VSPVideoFilterIpp i420Filter;
  ASSERT_TRUE(i420Filter.SetConfig(&config));
  Planes i420(kWidth, kHeight);
  i420Filter.Filter(32, picture.data(), i420.table);

  VSPVideoFilterIppNV12 filter;
  RequestListener listener;
  filter.SignalDataRequest.connect(&listener, &RequestListener::OnRequest);
  // The encoder's path: a geometry record through OnReconfig.
  filter.OnReconfig(&config);
  // The chroma plane holds Cb and Cr together: two planes of 160x90 are 28800 bytes, half of the
  // 57600 luma samples.
  std::vector<uint8_t> luma(kWidth * kHeight), chroma(kWidth * kHeight / 2);
  // NV12 has two planes, so the third pointer is null and the filter must not write through it.
  uint8_t* nv12[3] = {luma.data(), chroma.data(), nullptr};
  filter.Filter(32, picture.data(), nv12);

  EXPECT_EQ(listener.requests, 1);
  EXPECT_EQ(std::memcmp(luma.data(), i420.data[0].data(), luma.size()), 0);
  // Each pair holds Cb and then Cr. The samples must be equal exactly, with no tolerance, since
  // only their arrangement may differ.
  for (size_t i = 0; i < chroma.size() / 2; ++i) {
    ASSERT_EQ(chroma[2 * i], i420.data[1][i]) << i;
    ASSERT_EQ(chroma[2 * i + 1], i420.data[2][i]) << i;
  }
}

// ---- Factory -----------------------------------------------------------------------

TEST(IppFilterFactoryTest, MakesTheThreeFiltersByName) {
  // The cast from the registry's result checks nothing, which is why the types are compared below.
  // The caller owns what Create returns.
  FacilityRegistry* registry = FacilityRegistry::Instance();
  std::unique_ptr<VSPFilter> plain(static_cast<VSPFilter*>(registry->Create("VSP_Filter_IPP")));
  std::unique_ptr<VSPFilter> nv12(static_cast<VSPFilter*>(registry->Create("VSP_Filter_IPPNV12")));
  std::unique_ptr<VSPFilter> pitch(static_cast<VSPFilter*>(registry->Create("VSP_Filter_IPPPitch")));
  ASSERT_TRUE(plain && nv12 && pitch);
  // typeid compares the exact type. A dynamic_cast to VSPVideoFilterIpp would also accept the
  // pitch filter, which derives from it.
  EXPECT_EQ(typeid(*plain), typeid(VSPVideoFilterIpp));
  EXPECT_EQ(typeid(*nv12), typeid(VSPVideoFilterIppNV12));
  EXPECT_EQ(typeid(*pitch), typeid(VSPVideoFilterIppPitch));
  {
    // The inner scope ends this factory before the next Create, so that call shows what its
    // destructor leaves in the registry.
    ippFilterFactory factory;  // a second one registers nothing new
    EXPECT_EQ(factory.Create("VSP_Filter_IPPX"), nullptr);
  }
  // and its end leaves the first one's names registered
  std::unique_ptr<VSPFilter> again(static_cast<VSPFilter*>(registry->Create("VSP_Filter_IPP")));
  EXPECT_TRUE(again);
  EXPECT_FALSE(plain->Init());
}

// ---- No allocation per picture ---------------------------------------------------

struct AllocationCase {
  const char* filterName;
  int depth;
  float scale;
};

void PrintTo(const AllocationCase& c, std::ostream* out) {
  *out << c.filterName << ", " << c.depth << "-bit, scale " << c.scale;
}

class FilterAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(FilterAllocationTest, PicturesAllocateNothing) {
  if (!AllocationCounter::Available()) GTEST_SKIP() << "needs the AddressSanitizer allocator hooks";
  const AllocationCase& c = GetParam();
  std::unique_ptr<VSPFilter> filter(static_cast<VSPFilter*>(FacilityRegistry::Instance()->Create(c.filterName)));
  ASSERT_TRUE(filter);
  // The same cut to an even size as in DestinationSize: at 1.5 the width 640 gives 426 and the
  // height 360 gives 240.
  const int dstWidth = static_cast<int>(640 / c.scale) & ~1, dstHeight = static_cast<int>(360 / c.scale) & ~1;
  tVideoConfig config = Geometry(640, 360, dstWidth, dstHeight, c.scale, c.depth);
  filter->OnReconfig(&config);
  // One pitch of 2624 bytes serves all depths. It leaves 64 bytes of padding at 32 bits, 704 at 24
  // and 1344 at 16, and MakePicture below has to use the same figure.
  tVideoConfig pitch = RowPitchRecord(640 * 4 + 64);
  filter->OnReconfig(&pitch);
  std::vector<uint8_t> picture = MakePicture(c.depth, 640, 360, 640 * 4 + 64, SmoothColour);
  // Room for I420 and for NV12, whose plane 1 holds both chroma planes.
  const size_t area = static_cast<size_t>(dstWidth) * dstHeight;
  std::vector<uint8_t> luma(area), chroma1(area / 2), chroma2(area / 4);
  uint8_t* planes[3] = {luma.data(), chroma1.data(), chroma2.data()};

  // Everything the test needs is allocated before the counter is armed, and buffers the filter
  // makes in OnReconfig are not counted either. The first picture is counted, so a buffer made
  // only when it is first needed fails the test too.
  AllocationCounter counter;
  counter.Arm();
  for (int i = 0; i < 3; ++i) filter->Filter(c.depth, picture.data(), planes);
  EXPECT_EQ(counter.Disarm(), 0);
}

INSTANTIATE_TEST_SUITE_P(FiltersDepthsScales, FilterAllocationTest,
                         ::testing::Values(AllocationCase{"VSP_Filter_IPP", 32, 1.0f},
                                           AllocationCase{"VSP_Filter_IPP", 32, 1.5f},
                                           AllocationCase{"VSP_Filter_IPP", 32, 2.0f},
                                           AllocationCase{"VSP_Filter_IPP", 24, 1.5f},
                                           AllocationCase{"VSP_Filter_IPP", 16, 2.0f},
                                           AllocationCase{"VSP_Filter_IPP", 24, 1.0f},
                                           AllocationCase{"VSP_Filter_IPPNV12", 32, 1.5f},
                                           AllocationCase{"VSP_Filter_IPPPitch", 32, 1.0f},
                                           AllocationCase{"VSP_Filter_IPPPitch", 16, 1.5f}));

}  // namespace
