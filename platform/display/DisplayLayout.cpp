/*
 * Works on snapshots of the displays' bounds, modes and mirroring and leaves the displays
 * themselves alone. MovesForResize works out from one snapshot where the neighbours go, and
 * NoticesBetween compares two, matching entries by display id rather than by position.
 */
#include "platform/display/DisplayLayout.h"

#include <algorithm>

namespace qvplatform {

// The pointer leads into entries_, so a later Add can invalidate it.
const DisplayLayout::Entry* DisplayLayout::Find(DisplayId display) const {
  for (const Entry& entry : entries_) {
    if (entry.display == display) return &entry;
  }
  return nullptr;
}

DisplayRect DisplayLayout::DesktopRect() const {
  if (entries_.empty()) return DisplayRect{};
  // Starting from the first entry rather than from zero keeps the origin out of the result when no
  // display covers it.
  int32_t left = entries_[0].bounds.x, top = entries_[0].bounds.y;
  int32_t right = left + entries_[0].bounds.width, bottom = top + entries_[0].bounds.height;
  for (const Entry& entry : entries_) {
    left = std::min(left, entry.bounds.x);
    top = std::min(top, entry.bounds.y);
    right = std::max(right, entry.bounds.x + entry.bounds.width);
    bottom = std::max(bottom, entry.bounds.y + entry.bounds.height);
  }
  return DisplayRect{left, top, right - left, bottom - top};
}

std::vector<DisplayLayout::Move> DisplayLayout::MovesForResize(DisplayId display, int32_t width,
                                                               int32_t height) const {
  std::vector<Move> moves;
  const Entry* resized = Find(display);
  if (!resized) return moves;
  const DisplayRect& old = resized->bounds;
  const int32_t right = old.x + old.width, bottom = old.y + old.height;
  for (const Entry& entry : entries_) {
    if (entry.display == display) continue;
    Move move{entry.display, entry.bounds.x, entry.bounds.y};
    // Both tests use the edges before the resize. When a display at x 0 shrinks from 1920 to 1280,
    // a neighbour at 1920 moves by -640 to 1280, while one at 1900 overlaps the old width and
    // stays.
    if (entry.bounds.x >= right) move.x += width - old.width;
    if (entry.bounds.y >= bottom) move.y += height - old.height;
    if (move.x != entry.bounds.x || move.y != entry.bounds.y) moves.push_back(move);
  }
  return moves;
}

uint32_t DisplayLayout::ChangeFlags(const Entry& before, const Entry& after) {
  uint32_t flags = 0;
  if (before.bounds.x != after.bounds.x || before.bounds.y != after.bounds.y) {
    flags |= DisplayNotice::kMoved;
  }
  if (before.modeId != after.modeId || before.bounds.width != after.bounds.width ||
      before.bounds.height != after.bounds.height) {
    flags |= DisplayNotice::kSetMode;
  }
  if (before.mirrorOf != after.mirrorOf) {
    // Going from one master straight to another counts as kMirror; kUnmirror needs the new master
    // to be kNoDisplay.
    flags |= after.mirrorOf != kNoDisplay ? DisplayNotice::kMirror : DisplayNotice::kUnmirror;
  }
  return flags;
}

std::vector<DisplayNoticeRecord> DisplayLayout::NoticesBetween(const DisplayLayout& before,
                                                               const DisplayLayout& after) {
  std::vector<DisplayNoticeRecord> changes;
  const bool shapeChanged = before.DesktopRect() != after.DesktopRect();
  for (const Entry& now : after.entries_) {
    const Entry* then = before.Find(now.display);
    uint32_t flags = then ? ChangeFlags(*then, now)
                          : DisplayNotice::kAdd | DisplayNotice::kEnabled;
    if (now.display == after.main_ && before.main_ != after.main_) flags |= DisplayNotice::kSetMain;
    // A changed desktop shape puts every display of the new layout in the list, even one that is
    // otherwise as before.
    if (shapeChanged) flags |= DisplayNotice::kDesktopShapeChanged;
    if (flags != 0) changes.push_back({now.display, flags});
  }
  for (const Entry& then : before.entries_) {
    if (!after.Find(then.display)) {
      changes.push_back({then.display, DisplayNotice::kRemove | DisplayNotice::kDisabled});
    }
  }

  // All begin notices come before the first change notice: changes to A and B give begin A, begin
  // B, A, B.
  std::vector<DisplayNoticeRecord> notices;
  notices.reserve(changes.size() * 2);
  for (const DisplayNoticeRecord& change : changes) {
    notices.push_back({change.display, DisplayNotice::kBeginConfiguration});
  }
  notices.insert(notices.end(), changes.begin(), changes.end());
  return notices;
}

}  // namespace qvplatform
