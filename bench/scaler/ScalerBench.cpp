// qv_bench_scaler: a 1920x1080 BGRA picture made 1.5 times smaller and half
// the size, as I420, by the filter and by the ways libyuv offers, each timed
// on the benchmark's pictures and judged against libswscale's bilinear
// scale of the same picture (PSNR): on the benchmark's desktop-like
// pictures, whose fine detail every two-tap filter aliases alike, and on a
// smooth picture, where what is left is each way's precision; and on a
// white field, which must stay Y 235. Prints markdown. See bench/README.md.
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "bench/pipeline/FramePool.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kSrcWidth = 1920;
constexpr int kSrcHeight = 1080;
constexpr int kPictures = 16;
constexpr int kRounds = 7;

// One buffer holds the three planes back to back. At 1920x1080, Y takes 2073600 bytes, Cb starts
// at 2073600, Cr at 2592000, and the whole is 3110400 bytes. Width and height must be even, or a
// quarter of the area no longer equals half the width times half the height.
struct I420 {
  I420(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2) {}
  uint8_t* Plane(int i) {
    const size_t area = static_cast<size_t>(width) * height;
    return bytes.data() + (i == 0 ? 0 : i == 1 ? area : area + area / 4);
  }
  // Rows have no padding, which lets Psnr and the white field check walk a plane as one flat array
  // of Size(i) bytes.
  int Stride(int i) const { return i == 0 ? width : width / 2; }
  size_t Size(int i) const { return i == 0 ? static_cast<size_t>(width) * height : static_cast<size_t>(width) * height / 4; }
  int width;
  int height;
  std::vector<uint8_t> bytes;
};

using Way = std::function<void(const uint8_t* bgra, I420* out)>;

// A full-size I420 picture kept between pictures, for the ways that convert first.
struct FullSize {
  // Allocated once and overwritten by each Convert, so the timed rounds do not pay for the
  // allocation.
  I420 picture{kSrcWidth, kSrcHeight};
  void Convert(const uint8_t* bgra) {
    // libyuv names formats by the little-endian word, so its ARGB is B, G, R, A in memory, which
    // is the order of the pictures here.
    libyuv::ARGBToI420(bgra, kSrcWidth * 4, picture.Plane(0), kSrcWidth, picture.Plane(1), kSrcWidth / 2,
                       picture.Plane(2), kSrcWidth / 2, kSrcWidth, kSrcHeight);
  }
};

// The size comes from out, so the source must already be scaled to it. The stride is in bytes,
// four per pixel.
void ToI420(const uint8_t* bgra, int stride, I420* out) {
  libyuv::ARGBToI420(bgra, stride, out->Plane(0), out->Stride(0), out->Plane(1), out->Stride(1), out->Plane(2),
                     out->Stride(2), out->width, out->height);
}

// Makes the reference that the other ways are scored against. It builds and frees a context on
// each call, which costs nothing that is reported, since it is not among the timed ways.
void Swscale(const uint8_t* bgra, I420* out) {
  SwsContext* context = sws_getContext(kSrcWidth, kSrcHeight, AV_PIX_FMT_BGRA, out->width, out->height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  const uint8_t* source[4] = {bgra, nullptr, nullptr, nullptr};
  const int sourceStride[4] = {kSrcWidth * 4, 0, 0, 0};
  uint8_t* destination[4] = {out->Plane(0), out->Plane(1), out->Plane(2), nullptr};
  const int destinationStride[4] = {out->Stride(0), out->Stride(1), out->Stride(2), 0};
  sws_scale(context, source, sourceStride, 0, kSrcHeight, destination, destinationStride);
  sws_freeContext(context);
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
  double squares = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  // Identical planes would divide by zero, so they score a fixed 99 dB. A mean squared error of 1
  // gives about 48.1 dB.
  return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (squares / count));
}

// The best of kRounds rounds over the pictures, in ms a picture: the round
// least disturbed by the rest of the machine.
double MsPerPicture(const Way& way, const qvbench::FramePool& pool, I420* out) {
  // One untimed call first, so that set-up done on first use and cold caches do not count against
  // round one.
  way(pool.Frame(0), out);
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pool.Count(); ++i) way(pool.Frame(i), out);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The clock spans a whole round and is divided afterwards: 16 pictures in 24 ms count as 1.5
    // ms each.
    best = std::min(best, took.count() / pool.Count());
  }
  return best;
}

// Every channel a slow wave.
std::vector<uint8_t> SmoothPicture() {
  std::vector<uint8_t> bgra(static_cast<size_t>(kSrcWidth) * kSrcHeight * 4);
  for (int y = 0; y < kSrcHeight; ++y) {
    for (int x = 0; x < kSrcWidth; ++x) {
      uint8_t* pixel = &bgra[(static_cast<size_t>(y) * kSrcWidth + x) * 4];
      // The amplitudes keep each channel inside a byte: red and green stay within 28 to 228, blue
      // within 18 to 238. A larger swing would wrap in the cast and put hard edges into a picture
      // that has to be smooth.
      pixel[2] = static_cast<uint8_t>(128 + 100 * std::sin(x / 57.0) * std::cos(y / 43.0));
      pixel[1] = static_cast<uint8_t>(128 + 70 * std::sin((x + y) / 71.0) + 30 * std::sin(x / 6.0 + y / 9.0));
      pixel[0] = static_cast<uint8_t>(128 + 110 * std::cos((x - 2 * y) / 97.0));
      pixel[3] = 0xFF;
    }
  }
  return bgra;
}

// What the ways are scored on, for one output size. poolReferences must hold one entry per pool
// picture, in pool order, because Measure indexes both with the same number. The pool is borrowed
// and must outlive this struct. White needs no reference, as its luma is read directly.
struct Pictures {
  const qvbench::FramePool* pool;
  std::vector<I420> poolReferences;
  std::vector<uint8_t> smooth;
  I420 smoothReference;
  std::vector<uint8_t> white;
};

void Measure(const char* name, const Way& way, const Pictures& pictures, int width, int height) {
  I420 out(width, height);
  const qvbench::FramePool& pool = *pictures.pool;
  // Timing is a pass of its own. The pictures are then converted again for scoring, so the cost of
  // Psnr stays out of the milliseconds.
  const double ms = MsPerPicture(way, pool, &out);
  double desktop = 0;
  for (int i = 0; i < pool.Count(); ++i) {
    way(pool.Frame(i), &out);
    // A copy, because Plane is not const and the pictures are passed as const.
    I420 reference = pictures.poolReferences[static_cast<size_t>(i)];
    // Adds up to the mean of the pictures' dB values, which is not the PSNR of their pooled error.
    desktop += Psnr(out.Plane(0), reference.Plane(0), out.Size(0)) / pool.Count();
  }
  way(pictures.smooth.data(), &out);
  I420 reference = pictures.smoothReference;
  double smooth[3];
  for (int p = 0; p < 3; ++p) smooth[p] = Psnr(out.Plane(p), reference.Plane(p), out.Size(p));
  way(pictures.white.data(), &out);
  const uint8_t* luma = out.Plane(0);
  // Lowest and highest luma of the white field. A way that keeps it flat and correct prints
  // 235..235; a spread shows rounding that varies across the picture.
  const auto range = std::minmax_element(luma, luma + out.Size(0));
  std::printf("| %s | %.3f | %.2f | %.2f / %.2f / %.2f | %d..%d |\n", name, ms, desktop, smooth[0], smooth[1],
              smooth[2], *range.first, *range.second);
}

void MeasureSize(const qvbench::FramePool& pool, int width, int height) {
  // smoothReference starts blank and is filled by the Swscale call below, which must come before
  // the first Measure. White is 0xFF in all four bytes of a pixel.
  Pictures pictures{&pool, {}, SmoothPicture(), I420(width, height),
                    std::vector<uint8_t>(static_cast<size_t>(kSrcWidth) * kSrcHeight * 4, 0xFF)};
  for (int i = 0; i < pool.Count(); ++i) {
    pictures.poolReferences.emplace_back(width, height);
    Swscale(pool.Frame(i), &pictures.poolReferences.back());
  }
  Swscale(pictures.smooth.data(), &pictures.smoothReference);
  // 1920 / 1280 gives 1.5 and 1920 / 960 gives 2. Only the width is used, so the height has to
  // shrink by the same factor.
  const float scale = static_cast<float>(kSrcWidth) / static_cast<float>(width);

  VSPVideoFilterIpp filter;
  tVideoConfig config{};
  config.srcWidth = kSrcWidth;
  config.srcHeight = kSrcHeight;
  config.dstWidth = static_cast<uint32_t>(width);
  config.dstHeight = static_cast<uint32_t>(height);
  config.pixelDepth = 32;
  config.scale = scale;
  config.kind = kVideoConfig_Open;
  // Configured once for this output size, before the first Filter call, and then shared by the
  // timed and the scored passes.
  filter.SetConfig(&config);
  // Holds the scaled BGRA picture between ARGBScale and ToI420; made here so that its allocation
  // is not timed.
  std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
  FullSize full;

  std::printf("\n%dx%d to %dx%d (%.1f times smaller): ms a picture (best of %d rounds of %d pictures); PSNR against "
              "libswscale's bilinear scale of the same picture; Y of a white field (BT.601 limited range: 235)\n\n",
              kSrcWidth, kSrcHeight, width, height, scale, kRounds, pool.Count());
  // The five columns must match the row that Measure prints and the full-size row at the end.
  std::printf("| way | ms/picture | PSNR-Y desktop dB | PSNR-Y / Cb / Cr smooth dB | white field Y |\n"
              "|---|---:|---:|---:|---|\n");
  Measure("VSP_Filter_IPP (our scaler, then ARGBToI420)", [&](const uint8_t* bgra, I420* out) {
    uint8_t* planes[3] = {out->Plane(0), out->Plane(1), out->Plane(2)};
    // Filter gets plane pointers but no pitches or size; the size comes from SetConfig. The 32
    // repeats the pixelDepth set there.
    filter.Filter(32, bgra, planes);
  }, pictures, width, height);
  // Scales first, so the colour conversion runs on the small picture only: at 960x540 that is a
  // quarter of the source's pixels.
  Measure("libyuv ARGBScale bilinear, then ARGBToI420", [&](const uint8_t* bgra, I420* out) {
    libyuv::ARGBScale(bgra, kSrcWidth * 4, kSrcWidth, kSrcHeight, argb.data(), width * 4, width, height,
                      libyuv::kFilterBilinear);
    ToI420(argb.data(), width * 4, out);
  }, pictures, width, height);
  // The opposite order: the whole 1920x1080 picture is converted first, then the three planes are
  // scaled. The two entries differ only in libyuv's filter mode.
  for (const auto& filterMode : {std::make_pair("bilinear", libyuv::kFilterBilinear), std::make_pair("box", libyuv::kFilterBox)}) {
    const std::string name = std::string("libyuv ARGBToI420 at full size, then I420Scale ") + filterMode.first;
    Measure(name.c_str(), [&](const uint8_t* bgra, I420* out) {
      full.Convert(bgra);
      I420* in = &full.picture;
      libyuv::I420Scale(in->Plane(0), in->Stride(0), in->Plane(1), in->Stride(1), in->Plane(2), in->Stride(2), kSrcWidth,
                        kSrcHeight, out->Plane(0), out->Stride(0), out->Plane(1), out->Stride(1), out->Plane(2),
                        out->Stride(2), width, height, filterMode.second);
    }, pictures, width, height);
  }
  // Only fills the output argument that MsPerPicture requires; the lambda ignores it and converts
  // into full.picture. The row gives the share of the two ways above that is conversion alone.
  I420 unscaled(kSrcWidth, kSrcHeight);
  std::printf("| (full size, no scaling: ARGBToI420 alone) | %.3f | | | |\n",
              MsPerPicture([&](const uint8_t* bgra, I420*) { full.Convert(bgra); }, pool, &unscaled));
}

}  // namespace

int main() {
  const qvbench::FramePool pool(kSrcWidth, kSrcHeight, kPictures);
  // Both sizes keep the source's shape and have even sides, as I420 and the single scale factor
  // need.
  MeasureSize(pool, 1280, 720);
  MeasureSize(pool, 960, 540);
  return 0;
}
