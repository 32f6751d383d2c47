// What XRandR tells about one X screen at one moment, and the displays it
// makes: a display is an output that shows a CRTC. Outputs whose CRTCs show
// the same place mirror each other; the main display (the primary output,
// else the one at the desktop's origin, else the first) leads its set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/display/DisplayLayout.h"
#include "platform/display/DisplayTypes.h"

struct _XDisplay;

namespace qvplatform {

class XRandRState {
 public:
  struct Mode {
    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    double refreshHz = 0;
    bool interlaced = false;
    std::string name;
  };
  struct Crtc {
    uint32_t id = 0;
    DisplayRect bounds;
    uint32_t mode = 0;  // 0: switched off
    uint16_t rotation = 1;
    std::vector<uint32_t> outputs;
  };
  struct Output {
    uint32_t id = 0;
    std::string name;
    bool connected = false;
    uint32_t crtc = 0;
    std::vector<uint32_t> modes;
    std::vector<uint32_t> possibleCrtcs;
  };

  // Reads the current state (without probing the outputs). False on failure.
  static bool Read(_XDisplay* display, unsigned long root, XRandRState& state);

  std::vector<DisplayId> Displays() const;  // main first
  DisplayId Main() const;
  const std::vector<Output>& Outputs() const { return outputs_; }  // in the server's order
  const Output* FindOutput(uint32_t id) const;
  const Crtc* FindCrtc(uint32_t id) const;
  const Mode* FindMode(uint32_t id) const;
  // The CRTC an online display shows, null for any other id.
  const Crtc* CrtcOf(DisplayId display) const;
  DisplayRect Bounds(DisplayId display) const;
  DisplayId MirrorOf(DisplayId display) const;
  std::optional<DisplayMode> CurrentMode(DisplayId display) const;
  std::vector<DisplayMode> Modes(DisplayId display) const;
  DisplayLayout Layout() const;
  DisplayMode ToDisplayMode(const Mode& mode) const;

  int32_t bitsPerPixel = 32;

 private:
  bool IsOnline(const Output& output) const;

  std::vector<Mode> modes_;
  std::vector<Crtc> crtcs_;
  std::vector<Output> outputs_;  // in the server's order
  uint32_t primary_ = 0;
};

}  // namespace qvplatform
