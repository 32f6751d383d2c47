// Small 32-bit BMP files and picture checks for the camera reader's tests.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "common/NotificationManager.h"
#include "common/QVObj.h"

namespace qvtest {

// The placeholder's pixel at (x, y): B, G, R, A, distinct from the camera's
// picture and from black.
inline std::vector<uint8_t> PlaceholderPixel(int x, int y) {
  // Adding 1 keeps blue and green above zero at the origin. Both wrap at 256, so positions are
  // distinct within 256 x 256 pixels and repeat beyond.
  return {static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1), 0xC8, 0xFF};
}

struct BmpLayout {
  int bitsPerPixel = 32;
  bool topDown = false;
  uint32_t compression = 0;
};

// Writes a 14-byte file header, a 40-byte picture header and the rows without padding. The BMP
// format pads rows to multiples of 4 bytes, so a 24-bit picture needs a width divisible by 4: the
// 4 x 4 case has rows of 12 bytes.
inline std::vector<uint8_t> BmpBytes(int width, int height, const BmpLayout& layout = {}) {
  const int bytesPerPixel = layout.bitsPerPixel / 8;
  const uint32_t pixelBytes = static_cast<uint32_t>(width * height * bytesPerPixel);
  std::vector<uint8_t> file;
  // BMP numbers are stored low byte first, and shifting gives that order on whatever machine the
  // test runs.
  auto u16 = [&](uint32_t v) { file.push_back(v & 0xFF); file.push_back((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  file.push_back('B');
  file.push_back('M');
  u32(54 + pixelBytes);
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(width));
  // A negative height marks rows stored from the top. The cast keeps its two's complement, so -2
  // is written as 0xFFFFFFFE.
  u32(static_cast<uint32_t>(layout.topDown ? -height : height));
  u16(1);
  u16(static_cast<uint32_t>(layout.bitsPerPixel));
  u32(layout.compression);
  u32(pixelBytes);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int row = 0; row < height; ++row) {
    // With height 2 stored from the bottom, file row 0 takes picture row 1 and file row 1 takes
    // picture row 0.
    const int y = layout.topDown ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      const std::vector<uint8_t> pixel = PlaceholderPixel(x, y);
      // At 24 bits the first three bytes are written and alpha is dropped.
      file.insert(file.end(), pixel.begin(), pixel.begin() + bytesPerPixel);
    }
  }
  return file;
}

// A temporary data folder, made the camera reader's data folder while it lives.
class DataFolder {
 public:
  static constexpr const char* kKey = "QV_Cam_Config_Data_Folder";

  DataFolder() {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name over the
    // X characters.
    char folder[] = "/tmp/qv-camdata.XXXXXX";
    path_ = mkdtemp(folder);
    Post(path_);
  }
  ~DataFolder() {
    // The setting is replaced before the folder is removed, so it does not go on naming a folder
    // that is gone.
    Post("");
    std::filesystem::remove_all(path_);
  }
  void WritePlaceholder(const std::vector<uint8_t>& bytes) {
    // The stream closes at the end of the function, so the bytes are in the file when the call
    // returns.
    std::ofstream out(path_ + "/invalid_camera.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string& path() const { return path_; }

  static void Post(const std::string& value) {
    QVObjMap data;
    data["VALUE"] = QVObj(value);
    NotificationManager::Instance()->PostNotification(kKey, data);
  }

 private:
  std::string path_;
};

inline void Fill(PixelBuffer& buffer, uint8_t value) {
  // Goes row by row because a row in memory may be longer than the picture is wide; such padding
  // keeps its old content.
  for (int y = 0; y < buffer.GetHeight(); ++y)
    std::memset(buffer.GetRow(y), value, static_cast<size_t>(buffer.GetWidth()) * 4);
}

inline std::vector<uint8_t> PixelOf(PixelBuffer& buffer, int x, int y) {
  const uint8_t* p = buffer.GetRow(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace qvtest
