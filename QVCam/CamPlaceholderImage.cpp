/*
 * Reads a BMP file into top-down BGRA rows and copies them, cropped where needed, into the middle
 * of a caller's pixel area. Load clears the old image, then goes through ReadFile, which bounds
 * the size, and Parse, which checks the header before it copies pixels. A failure in either leaves
 * the image empty, and DrawCentred then draws nothing. Pixels are copied, not blended.
 */
#include "QVCam/CamPlaceholderImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/LogMessage.h"

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kUncompressed = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;     // BI_BITFIELDS
// Larger files cannot be a placeholder of kMaxSide pixels a side.
constexpr std::streamoff kMaxFileBytes =
    std::streamoff(CamPlaceholderImage::kMaxSide) * CamPlaceholderImage::kMaxSide * 4 + 4096;

// Builds the little-endian value byte by byte, so neither the host's byte order nor alignment
// matters: 36 00 00 00 in hex gives 54. The caller must know that at + 3 is inside the file.
uint32_t U32(const std::vector<uint8_t>& file, size_t at) {
  return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
         uint32_t(file[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// Masks that put B, G, R, A bytes in that order; the only layout we draw.
bool StandardMasks(const std::vector<uint8_t>& file) {
  // The masks follow the 40-byte header, at 14 + 40 = 54, so the file needs at least 66 bytes.
  const size_t masks = kFileHeaderBytes + kInfoHeaderBytes;
  return file.size() >= masks + 12 && U32(file, masks) == 0x00FF0000u && U32(file, masks + 4) == 0x0000FF00u &&
         U32(file, masks + 8) == 0x000000FFu;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* file) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so the position is the file's size.
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > kMaxFileBytes) return false;
  in.seekg(0);
  file->resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(file->data()), size));
}

}  // namespace

bool CamPlaceholderImage::Load(const std::string& path) {
  Clear();
  std::vector<uint8_t> file;
  if (!ReadFile(path, &file)) {
    LOG(LS_ERROR) << "CamPlaceholderImage::Load: don't find this resource: " << path;
    return false;
  }
  if (!Parse(file)) {
    Clear();
    LOG(LS_ERROR) << "CamPlaceholderImage::Load: " << path << " is not a 32-bit BMP picture";
    return false;
  }
  LOG(LS_INFO) << "CamPlaceholderImage::Load: size w = " << width_ << ", h = " << height_;
  return true;
}

void CamPlaceholderImage::Clear() {
  bgra_.clear();
  width_ = height_ = 0;
}

bool CamPlaceholderImage::Parse(const std::vector<uint8_t>& file) {
  // These 54 bytes cover the header fields read below, so they need no bounds checks of their own.
  if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t pixelOffset = U32(file, 10);
  const uint32_t headerBytes = U32(file, 14);
  const int32_t width = static_cast<int32_t>(U32(file, 18));
  const int32_t signedHeight = static_cast<int32_t>(U32(file, 22));
  const uint32_t compression = U32(file, 30);
  if (headerBytes < kInfoHeaderBytes || U16(file, 26) != 1 || U16(file, 28) != 32) return false;
  if (compression != kUncompressed && !(compression == kBitFields && StandardMasks(file))) return false;
  // A negative height means rows from the top.
  const bool topDown = signedHeight < 0;
  // Widened before negating, because the lowest int32_t has no positive counterpart.
  const int64_t height = topDown ? -int64_t(signedHeight) : signedHeight;
  if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide) return false;
  // BMP rows are padded to multiples of four bytes, which 32-bit rows already are.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const size_t pixelBytes = rowBytes * static_cast<size_t>(height);
  // The offset is checked first so that the unsigned subtraction cannot wrap.
  if (pixelOffset > file.size() || file.size() - pixelOffset < pixelBytes) return false;
  width_ = width;
  height_ = static_cast<int>(height);
  bgra_.resize(pixelBytes);
  for (int y = 0; y < height_; ++y) {
    // Bottom-up files are flipped: with height 3, row 0 comes from file row 2.
    const int fileRow = topDown ? y : height_ - 1 - y;
    std::memcpy(&bgra_[y * rowBytes], &file[pixelOffset + fileRow * rowBytes], rowBytes);
  }
  return true;
}

void CamPlaceholderImage::DrawCentred(uint8_t* area, int bytesPerRow, int areaWidth, int areaHeight) const {
  if (empty() || area == nullptr) return;
  // Where the image's top left lands in the area; negative when it is the
  // larger one, and then only its middle shows.
  const int left = (areaWidth - width_) / 2;
  const int top = (areaHeight - height_) / 2;
  // The visible part in image coordinates: a 640-wide image in a 320-wide area has left -160 and
  // shows columns 160 up to, not including, 480.
  const int firstX = std::max(0, -left), lastX = std::min(width_, areaWidth - left);
  const int firstY = std::max(0, -top), lastY = std::min(height_, areaHeight - top);
  // Without this a negative column count would become a huge size_t; a negative row count merely
  // skips the loop.
  if (firstX >= lastX) return;
  const size_t bytes = static_cast<size_t>(lastX - firstX) * 4;
  for (int y = firstY; y < lastY; ++y) {
    const uint8_t* from = &bgra_[(static_cast<size_t>(y) * width_ + firstX) * 4];
    uint8_t* to = area + static_cast<size_t>(top + y) * bytesPerRow + static_cast<size_t>(left + firstX) * 4;
    std::memcpy(to, from, bytes);
  }
}
