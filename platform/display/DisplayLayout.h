// A snapshot of the displays' arrangement, and the notices that tell a change
// from one snapshot to the next. Both back ends report changes this way, so
// a change reads the same whichever way it was made.
#pragma once

#include <vector>

#include "platform/display/DisplayTypes.h"

namespace qvplatform {

struct DisplayNoticeRecord {
  DisplayId display;
  uint32_t flags;
  bool operator==(const DisplayNoticeRecord& other) const {
    return display == other.display && flags == other.flags;
  }
};

class DisplayLayout {
 public:
  struct Entry {
    DisplayId display = kNoDisplay;
    DisplayRect bounds;
    uint32_t modeId = 0;
    DisplayId mirrorOf = kNoDisplay;
  };

  void Add(const Entry& entry) { entries_.push_back(entry); }
  void SetMain(DisplayId display) { main_ = display; }

  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(DisplayId display) const;
  DisplayId Main() const { return main_; }
  // The smallest rectangle holding every display.
  DisplayRect DesktopRect() const;

  struct Move {
    DisplayId display;
    int32_t x;
    int32_t y;
    bool operator==(const Move& other) const {
      return display == other.display && x == other.x && y == other.y;
    }
  };
  // Where the other displays go when `display` takes a mode of `width` x
  // `height` in its place: each one that lies wholly to the right of its
  // right edge moves by the change in width, each one wholly below its
  // bottom edge by the change in height. Displays that touched it still
  // touch it, and none is left beyond a strip that no display shows; the
  // same rule undoes the moves when the size goes back. Only the displays
  // that move are listed.
  std::vector<Move> MovesForResize(DisplayId display, int32_t width, int32_t height) const;

  // A kBeginConfiguration notice for each display that changed, then one
  // notice per such display with what changed.
  static std::vector<DisplayNoticeRecord> NoticesBetween(const DisplayLayout& before,
                                                         const DisplayLayout& after);

 private:
  static uint32_t ChangeFlags(const Entry& before, const Entry& after);

  std::vector<Entry> entries_;
  DisplayId main_ = kNoDisplay;
};

}  // namespace qvplatform
