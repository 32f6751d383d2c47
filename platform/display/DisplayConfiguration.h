// A display configuration being put together: the mirroring changes collected
// between DisplayServices::BeginConfiguration and CompleteConfiguration.
// Dropping it without completing it cancels it.
#pragma once

#include <vector>

#include "platform/display/DisplayTypes.h"

namespace qvplatform {

class DisplayConfiguration {
 public:
  struct MirrorChange {
    DisplayId display;
    DisplayId mirrorOf;  // kNoDisplay: the display stops mirroring
  };

  // `display` shows the same picture as `master`; kNoDisplay as master makes
  // it a display of its own again (placed to the right of the others).
  void ConfigureMirror(DisplayId display, DisplayId master);

  const std::vector<MirrorChange>& MirrorChanges() const { return mirrorChanges_; }

 private:
  std::vector<MirrorChange> mirrorChanges_;
};

}  // namespace qvplatform
