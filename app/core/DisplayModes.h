#ifndef APP_CORE_DISPLAYMODES_H_
#define APP_CORE_DISPLAYMODES_H_

// What play, stop and the stored settings need of the display modes
// (mirror main, mirror extend, extend, the area and automatic adjustment).
// Everything runs on the interface thread.
class DisplayModes {
 public:
  virtual ~DisplayModes() = default;

  virtual bool IsExtend() const = 0;
  virtual bool IsMirrorMain() const = 0;
  virtual bool IsAutoAdjust() const = 0;

  // The stored settings, loaded after a login: posts the automatic
  // adjustment and the two mode options, plugs the virtual monitor in
  // extend mode and hides the automatic-adjustment item unless mirroring
  // the main display. A stored extend mode where extend mode is not
  // offered is Mirror Main.
  virtual void ApplyStored(bool auto_adjust, bool extend, bool mirror_main) = 0;
  // Before a play in extend mode: ends the mirroring of the virtual monitor
  // the driver plugged, and touches no other display.
  virtual void PrepareExtendForPlay() = 0;
  // Whether the virtual monitor the driver plugged is on: extend mode has
  // nothing else to capture.
  virtual bool IsVirtualMonitorOn() const = 0;
  // After a stop: area mode off, its marks removed, the area option off.
  virtual void LeaveAreaMode() = 0;
  // The aspect ratio index (2, 3 or 4) of the display that is captured: in
  // extend mode the virtual monitor, however the displays are listed.
  virtual int GetTxAspectRatio() const = 0;
};

#endif  // APP_CORE_DISPLAYMODES_H_
