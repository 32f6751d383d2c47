// The driver the application uses: a spare output of its X server when there
// is one, else a driver without a card.
//
// Threads: Open runs on the interface thread at start-up, like the driver.
#pragma once

#include <memory>
#include <string>

#include "platform/vdd/VirtualDisplayDriver.h"

namespace qvplatform {

class SystemVirtualDisplayDriver {
 public:
  // `display_name` as in $DISPLAY (empty: $DISPLAY). Never null.
  static std::unique_ptr<VirtualDisplayDriver> Open(const std::string& display_name);
};

}  // namespace qvplatform
