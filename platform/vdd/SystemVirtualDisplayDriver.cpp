/*
 * Tries the X server's spare output first; a null from there, whatever the reason, selects the
 * driver that finds no service.
 */
#include "platform/vdd/SystemVirtualDisplayDriver.h"

#include "platform/vdd/NoVirtualDisplayDriver.h"
#include "platform/vdd/XRandRVirtualDisplayDriver.h"

namespace qvplatform {

std::unique_ptr<VirtualDisplayDriver> SystemVirtualDisplayDriver::Open(
    const std::string& display_name) {
  if (auto spare = XRandRVirtualDisplayDriver::Open(display_name)) return spare;
  return std::make_unique<NoVirtualDisplayDriver>();
}

}  // namespace qvplatform
