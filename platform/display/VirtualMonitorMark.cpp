/*
 * Reads and writes one integer property on a RandR output. The two readers look the property's
 * name up without creating it, while Write creates it on first use.
 */
#include "platform/display/VirtualMonitorMark.h"

#include "platform/display/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qvplatform {

bool VirtualMonitorMark::IsPresent(_XDisplay* display, uint32_t output) {
  const Atom mark = XInternAtom(display, kProperty, True);
  // No atom means that nobody on this server has ever used the name, so no output can carry the
  // mark.
  if (mark == None) return false;
  int count = 0;
  Atom* properties = XRRListOutputProperties(display, output, &count);
  bool present = false;
  for (int i = 0; i < count; ++i) present = present || properties[i] == mark;
  if (properties) XFree(properties);
  return present;
}

bool VirtualMonitorMark::SaysPlugged(_XDisplay* display, uint32_t output) {
  const Atom mark = XInternAtom(display, kProperty, True);
  if (mark == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* value = nullptr;
  if (XRRGetOutputProperty(display, output, mark, 0, 1, False, False, XA_INTEGER, &type, &format, &items,
                           &left, &value) != Success) {
    return false;
  }
  // Format 32 comes as longs, whatever the size of a long.
  const bool plugged = type == XA_INTEGER && format == 32 && items == 1 && *reinterpret_cast<long*>(value) == 1;
  if (value) XFree(value);
  return plugged;
}

bool VirtualMonitorMark::Write(_XDisplay* display, uint32_t output, bool plugged) {
  X11ErrorTrap trap(display);
  const Atom mark = XInternAtom(display, kProperty, False);
  const long value = plugged ? 1 : 0;
  XRRChangeOutputProperty(display, output, mark, XA_INTEGER, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&value), 1);
  // The server's refusal arrives later as an error event, so the result is known only after the
  // sync.
  return trap.Sync() == 0;
}

}  // namespace qvplatform
