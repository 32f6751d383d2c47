// The virtual monitor as a spare output of the X server: the output an
// earlier run used (VirtualMonitorMark marks it; one that run left on is
// switched off first), else one that is disconnected and off, with a CRTC of
// its own that is free (the dummy video driver has fifteen). Plugging switches it on in the main display's mode,
// to the right of every display that is on, growing the screen; unplugging
// switches it off and shrinks the screen again; the state query reads
// whether it is on. A mode this driver added to the output goes with it.
//
// Xlib's headers stay in the .cpp: this header may reach Qt code.
//
// Threads: one thread at a time; each call is a few round trips to the
// server.
#pragma once

#include <memory>
#include <string>

#include "platform/display/X11Connection.h"
#include "platform/vdd/VirtualMonitorService.h"

namespace qvplatform {

class XRandRState;

class XRandRVirtualDisplayDriver : public VirtualMonitorService {
 public:
  // `display_name` as in $DISPLAY (empty: $DISPLAY). Null without a server,
  // without XRandR 1.3, without a spare output, or when a monitor an earlier
  // run left on cannot be switched off.
  static std::unique_ptr<XRandRVirtualDisplayDriver> Open(const std::string& display_name);
  // Closes what is still open, unplugging what it plugged.
  ~XRandRVirtualDisplayDriver() override;

  const std::string& OutputName() const { return output_name_; }

 protected:
  bool SwitchMonitorOn() override;
  bool SwitchMonitorOff() override;
  bool MonitorIsOn() override;

 private:
  XRandRVirtualDisplayDriver(std::unique_ptr<X11Connection> connection, uint32_t output,
                             std::string output_name);
  bool ReadState(XRandRState& state) const;
  // A mode of the output as big as the main display's, added when it has none.
  uint32_t ModeForOutput(const XRandRState& state);
  void RemoveAddedMode();
  // Marks the output for the runs to come, saying whether it is plugged
  // (VirtualMonitorMark).
  void MarkPlugged(bool plugged);

  std::unique_ptr<X11Connection> connection_;
  const uint32_t output_;
  const std::string output_name_;
  uint32_t added_mode_ = 0;  // 0: none added
};

}  // namespace qvplatform
