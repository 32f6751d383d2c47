// Paints the whole captured screen in one grey, on a connection of its own
// to the X server: the flash of an event and the dark screen between them.
#pragma once

#include <cstdint>
#include <string>

namespace lipsync {

class ScreenFlasher {
 public:
  static constexpr int kDark = 0x20;
  static constexpr int kBright = 0xE0;

  ScreenFlasher() = default;
  ~ScreenFlasher();
  ScreenFlasher(const ScreenFlasher&) = delete;
  ScreenFlasher& operator=(const ScreenFlasher&) = delete;

  // False when the display cannot be opened.
  bool Open(const std::string& display);
  // Fills the screen with grey `level` and waits until the server has drawn
  // it; the monotonic instant it had.
  int64_t Paint(int level);

 private:
  void* m_pDisplay = nullptr;  // Display*, kept out of the header with Xlib's macros
  unsigned long m_Root = 0;
  void* m_pGc = nullptr;
  int m_Width = 0;
  int m_Height = 0;
};

}  // namespace lipsync
