/*
 * Collects mirror changes with one entry per display: a later call for the same display overwrites
 * its master in place.
 */
#include "platform/display/DisplayConfiguration.h"

namespace qvplatform {

void DisplayConfiguration::ConfigureMirror(DisplayId display, DisplayId master) {
  for (MirrorChange& change : mirrorChanges_) {
    if (change.display == display) {
      change.mirrorOf = master;
      return;
    }
  }
  mirrorChanges_.push_back({display, master});
}

}  // namespace qvplatform
