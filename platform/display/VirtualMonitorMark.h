// The output property that marks the output the virtual display driver uses
// as its virtual monitor, and says whether the driver has it plugged: 1 from
// just before the driver switches the output on until it has switched it off
// again, 0 otherwise. The mark stays when the monitor is unplugged: some
// drivers (the dummy one) call an output connected once it has been on, and
// the next run must still find it.
//
// The screen capture of extend mode takes only an output that is on and whose
// mark says plugged, so an output that somebody else switched on, the mark's
// own included, is never taken for the virtual monitor.
//
// Xlib's headers stay in the .cpp: this header may reach Qt code.
#pragma once

#include <cstdint>

struct _XDisplay;

namespace qvplatform {

class VirtualMonitorMark {
 public:
  static constexpr const char* kProperty = "QV_VIRTUAL_MONITOR";

  // Whether the output carries the mark, whatever it says.
  static bool IsPresent(_XDisplay* display, uint32_t output);
  // Whether the mark says the driver has the monitor plugged.
  static bool SaysPlugged(_XDisplay* display, uint32_t output);
  // False when the server refused.
  static bool Write(_XDisplay* display, uint32_t output, bool plugged);
};

}  // namespace qvplatform
