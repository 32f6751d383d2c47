#ifndef QVDESKTOP_DTMAC_DISPLAYMODE_H_
#define QVDESKTOP_DTMAC_DISPLAYMODE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/DisplayTypes.h"

// One display mode as the mode search sees it: its size in pixels and its
// pixel encoding, so that the modes can be sorted and filtered.
class DTMac_DisplayMode {
 public:
  // 8 bits per colour channel in 32 bits, the only encoding the search takes.
  static constexpr const char* k32BitPixels = "--------RRRRRRRRGGGGGGGGBBBBBBBB";

  explicit DTMac_DisplayMode(const qvplatform::DisplayMode& mode);

  const qvplatform::DisplayMode& Mode() const { return m_Mode; }
  const std::string& Pixels() const { return m_Pixels; }
  int64_t Width() const { return m_Width; }
  int64_t Height() const { return m_Height; }
  bool Is32BitPixels() const { return m_Pixels == k32BitPixels; }

  // The modes a desktop can use, widest first; modes of equal width keep
  // the system's order.
  static std::vector<DTMac_DisplayMode> SortedByWidth(const std::vector<qvplatform::DisplayMode>& modes);

 private:
  static std::string PixelsOf(int32_t bitsPerPixel);

  qvplatform::DisplayMode m_Mode;
  std::string m_Pixels;
  int64_t m_Width;
  int64_t m_Height;
};

#endif  // QVDESKTOP_DTMAC_DISPLAYMODE_H_
