/*
 * Keeps no connections and answers each call with a fixed value, so callers need no special case
 * for a missing card.
 */
#include "platform/vdd/NoVirtualDisplayDriver.h"

namespace qvplatform {

DriverService NoVirtualDisplayDriver::FindService(const std::string&) { return 0; }

DriverReturn NoVirtualDisplayDriver::Open(DriverService, uint32_t, DriverConnection* connection) {
  // Zero is no connection, so the caller's variable holds no stale number.
  if (connection) *connection = 0;
  return kDriverNotOpen;
}

DriverReturn NoVirtualDisplayDriver::Close(DriverConnection) { return kDriverNotOpen; }

DriverReturn NoVirtualDisplayDriver::CallScalarMethod(DriverConnection, uint32_t,
                                                      const std::vector<uint64_t>&) {
  return kDriverNotOpen;
}

}  // namespace qvplatform
