/*
 * Measures how far ffmpeg's decoded luma lies from the source pictures, and reads an encoder's
 * threading settings out of a stream. ReferenceLuma turns every pool picture into a luma plane up
 * front, at full size or scaled. MeasureQuality then reads raw planes from ffmpeg's pipe one by
 * one, picks the source plane for each, and averages the two error measures. The pipe carries bare
 * bytes with no picture boundaries, so the reference must have exactly the size of the decoded,
 * stacked picture.
 */
#include "bench/pipeline/PictureQuality.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench/pipeline/PictureMarker.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qvbench {

namespace {

constexpr int kSettingsScanBytes = 1 << 16;

// The bytes lie in the order B, G, R. The weights add up to 1, so black gives 16 and white gives
// 16 + 219 = 235.
uint8_t Bt601Luma(const uint8_t* bgra) {
  const double luma = 0.299 * bgra[2] + 0.587 * bgra[1] + 0.114 * bgra[0];
  return static_cast<uint8_t>(std::lround(16.0 + 219.0 * luma / 255.0));
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// "ffmpeg ... -f rawvideo -pix_fmt gray -": the luma of every picture of
// the stacked streams, in decoding order, none dropped or repeated.
std::string DecodeCommand(const std::vector<std::string>& streams, const std::string& logPath) {
  std::string command = "ffmpeg -nostdin -hide_banner -v error";
  for (const std::string& stream : streams) command += " -i " + Quoted(stream);
  // vstack needs at least two inputs, so a lone stream goes without a filter. Two streams give
  // "[0:v][1:v]vstack=inputs=2".
  if (streams.size() > 1) {
    command += " -filter_complex '";
    for (size_t i = 0; i < streams.size(); ++i) command += "[" + std::to_string(i) + ":v]";
    command += "vstack=inputs=" + std::to_string(streams.size()) + "'";
  }
  // Messages are sent to the log because standard output must carry nothing but pixels.
  return command + " -vsync passthrough -f rawvideo -pix_fmt gray - 2>" + Quoted(logPath);
}

// Sums over one 4x4 block of each plane.
struct BlockSums {
  int64_t a = 0, b = 0, squares = 0, products = 0;
};

BlockSums SumBlock(const uint8_t* a, const uint8_t* b, int stride) {
  BlockSums sums;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int va = a[y * stride + x];
      const int vb = b[y * stride + x];
      sums.a += va;
      sums.b += vb;
      sums.squares += va * va + vb * vb;
      sums.products += va * vb;
    }
  }
  return sums;
}

// Works on sums over the window's 64 pixels instead of means: 64 times the sum of squares less the
// squared sum is a scaled variance. Two flat windows of 100 have s1 = s2 = 6400 and no variance or
// covariance, which gives exactly 1. The constants keep the divisor above zero when both windows
// are black.
double WindowSsim(const BlockSums& s) {
  constexpr double kC1 = .01 * .01 * 255 * 255 * 64;
  constexpr double kC2 = .03 * .03 * 255 * 255 * 64 * 63;
  const double s1 = static_cast<double>(s.a);
  const double s2 = static_cast<double>(s.b);
  const double variances = static_cast<double>(s.squares) * 64 - s1 * s1 - s2 * s2;
  const double covariance = static_cast<double>(s.products) * 64 - s1 * s2;
  return (2 * s1 * s2 + kC1) * (2 * covariance + kC2) / ((s1 * s1 + s2 * s2 + kC1) * (variances + kC2));
}

}  // namespace

ReferenceLuma::ReferenceLuma(const FramePool& pool) : m_Width(pool.Width()), m_Height(pool.Height()) {
  const size_t area = static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height);
  for (int index = 0; index < pool.Count(); ++index) {
    std::vector<uint8_t> plane(area);
    const uint8_t* bgra = pool.Frame(index);
    for (size_t i = 0; i < area; ++i) plane[i] = Bt601Luma(bgra + i * 4);
    m_Planes.push_back(std::move(plane));
  }
}

ReferenceLuma::ReferenceLuma(const FramePool& pool, int width, int height) : m_Width(width), m_Height(height) {
  // The luma is taken at full size first, so the scaler works on gray and never on BGRA.
  const ReferenceLuma full(pool);
  SwsContext* scaler = sws_getContext(full.Width(), full.Height(), AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
                                      SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return;
  for (int index = 0; index < full.Count(); ++index) {
    std::vector<uint8_t> plane(static_cast<size_t>(width) * static_cast<size_t>(height));
    const uint8_t* source[1] = {full.Plane(index)};
    const int sourceStride[1] = {full.Width()};
    uint8_t* destination[1] = {plane.data()};
    const int destinationStride[1] = {width};
    sws_scale(scaler, source, sourceStride, 0, full.Height(), destination, destinationStride);
    m_Planes.push_back(std::move(plane));
  }
  sws_freeContext(scaler);
}

double SsimLuma(const uint8_t* a, const uint8_t* b, int width, int height) {
  // Whole blocks only: a width of 1918 gives 479 columns, and the last two pixels of each row are
  // not measured.
  const int columns = width / 4;
  const int rows = height / 4;
  // A window spans two blocks each way, so a plane under 8 pixels in either direction holds none.
  if (columns < 2 || rows < 2) return NAN;
  // One row of block sums is kept for the row above.
  std::vector<BlockSums> above(static_cast<size_t>(columns)), current(static_cast<size_t>(columns));
  double total = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const size_t at = static_cast<size_t>(row) * 4 * static_cast<size_t>(width) + static_cast<size_t>(column) * 4;
      current[static_cast<size_t>(column)] = SumBlock(a + at, b + at, width);
    }
    // Each window is the sum of four neighbouring blocks, two from the row above and two from this
    // one. Blocks shared by overlapping windows are therefore summed from the pixels only once.
    if (row > 0) {
      for (int column = 0; column + 1 < columns; ++column) {
        BlockSums window;
        for (const BlockSums* s : {&above[static_cast<size_t>(column)], &above[static_cast<size_t>(column) + 1],
                                   &current[static_cast<size_t>(column)], &current[static_cast<size_t>(column) + 1]}) {
          window.a += s->a;
          window.b += s->b;
          window.squares += s->squares;
          window.products += s->products;
        }
        total += WindowSsim(window);
      }
    }
    // The swap keeps this row for the next pass; the old one is overwritten there.
    above.swap(current);
  }
  // For 1920x1080 there are 480 by 270 blocks and so 479 * 269 = 128851 windows.
  return total / (static_cast<double>(columns - 1) * static_cast<double>(rows - 1));
}

double MeanSquaredError(const uint8_t* a, const uint8_t* b, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    sum += static_cast<uint64_t>(d * d);
  }
  return count ? static_cast<double>(sum) / static_cast<double>(count) : NAN;
}

QualityFigures MeasureQuality(const std::vector<std::string>& streams, const ReferenceLuma& reference, bool inOrder,
                              const std::string& logPath) {
  QualityFigures figures;
  if (streams.empty()) return figures;
  FILE* decoder = popen(DecodeCommand(streams, logPath).c_str(), "r");
  // popen starts a shell, so a failing ffmpeg still gives a pipe here. It then shows as zero
  // decoded pictures, with SSIM and PSNR left at NAN.
  if (decoder == nullptr) return figures;
  const size_t area = static_cast<size_t>(reference.Width()) * static_cast<size_t>(reference.Height());
  std::vector<uint8_t> picture(area);
  double ssimSum = 0;
  double squaredErrorSum = 0;
  // A short read, whether the end of the output or a cut-off picture, ends the loop.
  while (std::fread(picture.data(), 1, area, decoder) == area) {
    // The count is used before it goes up: with 5 pool pictures, the seventh decoded picture has 6
    // % 5 = 1 and is held against plane 1.
    const int number =
        inOrder ? figures.decoded % reference.Count() : PictureMarker::Read(picture.data(), reference.Width());
    ++figures.decoded;
    // A marker can name up to 15, which may be more than the pool holds. Such a picture counts as
    // decoded but not as compared.
    if (number < 0 || number >= reference.Count()) continue;
    const uint8_t* source = reference.Plane(number);
    ssimSum += SsimLuma(picture.data(), source, reference.Width(), reference.Height());
    squaredErrorSum += MeanSquaredError(picture.data(), source, area);
    ++figures.compared;
  }
  pclose(decoder);
  if (figures.compared > 0) {
    figures.ssimY = ssimSum / figures.compared;
    const double meanSquaredError = squaredErrorSum / figures.compared;
    // The errors are averaged before the logarithm, so one perfect picture does not make the
    // result infinite. A mean error of 65.025 gives 10 * log10(1000) = 30 dB.
    figures.psnrY = meanSquaredError > 0 ? 10 * std::log10(255.0 * 255.0 / meanSquaredError) : INFINITY;
  }
  return figures;
}

std::string EncoderThreading(const std::string& streamPath) {
  std::ifstream in(streamPath, std::ios::binary);
  std::string head(static_cast<size_t>(kSettingsScanBytes), '\0');
  in.read(&head[0], kSettingsScanBytes);
  // Cut to what was read, so that a short file leaves no padding to search; a file that does not
  // open leaves an empty head and the result is "".
  head.resize(static_cast<size_t>(in.gcount()));
  const size_t start = head.find("options: ");
  if (start == std::string::npos) return std::string();
  // The 9 is the length of "options: ". The text runs to the next zero byte, or to the end of the
  // head when there is none, as substr clips the length.
  std::istringstream options(head.substr(start + 9, head.find('\0', start) - start - 9));
  std::string threading;
  for (std::string entry; options >> entry;) {
    const std::string key = entry.substr(0, entry.find('='));
    // Keys are compared whole, so "threads=6 lookahead_threads=1 slices=4" yields "threads=6
    // slices=4".
    if (key == "threads" || key == "sliced_threads" || key == "slices") threading += (threading.empty() ? "" : " ") + entry;
  }
  return threading;
}

}  // namespace qvbench
