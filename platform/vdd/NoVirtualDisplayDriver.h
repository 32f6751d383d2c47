// Where there is no virtual display: no service is found, and every call
// on a connection fails.
//
// Threads: any; it keeps no state.
#pragma once

#include "platform/vdd/VirtualDisplayDriver.h"

namespace qvplatform {

class NoVirtualDisplayDriver : public VirtualDisplayDriver {
 public:
  DriverService FindService(const std::string& service_class) override;
  DriverReturn Open(DriverService service, uint32_t type, DriverConnection* connection) override;
  DriverReturn Close(DriverConnection connection) override;
  DriverReturn CallScalarMethod(DriverConnection connection, uint32_t selector,
                                const std::vector<uint64_t>& inputs) override;
};

}  // namespace qvplatform
