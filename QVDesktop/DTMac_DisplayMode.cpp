/*
 * Wraps platform display modes with a text for their pixel layout and lists the desktop-usable
 * ones, widest first.
 */
#include "QVDesktop/DTMac_DisplayMode.h"

#include <algorithm>

DTMac_DisplayMode::DTMac_DisplayMode(const qvplatform::DisplayMode& mode)
    : m_Mode(mode), m_Pixels(PixelsOf(mode.bitsPerPixel)), m_Width(mode.pixelWidth), m_Height(mode.pixelHeight) {}

std::vector<DTMac_DisplayMode> DTMac_DisplayMode::SortedByWidth(
    const std::vector<qvplatform::DisplayMode>& modes) {
  std::vector<DTMac_DisplayMode> sorted;
  sorted.reserve(modes.size());
  for (const qvplatform::DisplayMode& mode : modes) {
    if (mode.usableForDesktop) sorted.emplace_back(mode);
  }
  // Stable, so modes of equal width keep the order they were given in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const DTMac_DisplayMode& a, const DTMac_DisplayMode& b) {
    return a.Width() > b.Width();
  });
  return sorted;
}

std::string DTMac_DisplayMode::PixelsOf(int32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 32:
      return k32BitPixels;
    case 16:
      return "-RRRRRGGGGGBBBBB";
    default:
      // Other depths get one dash per bit, 24 for 24; a negative depth gives an empty text.
      return std::string(size_t(std::max(bitsPerPixel, 0)), '-');
  }
}
