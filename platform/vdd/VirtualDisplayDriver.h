// The connection to the virtual display driver's service: find the service
// by its class, open a connection to it, call it with a selector and scalar
// inputs, close it. The calls answer driver return codes (kDriverSuccess or
// one of the errors below). Back ends: XRandRVirtualDisplayDriver (a spare
// output of the X server), NoVirtualDisplayDriver (no card), and
// SimulatedVirtualDisplayDriver for tests.
//
// Threads: one thread at a time (the application's interface thread); the
// calls block it for their duration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvplatform {

using DriverService = uint32_t;     // 0: none
using DriverConnection = uint32_t;  // 0: none
using DriverReturn = uint32_t;

constexpr DriverReturn kDriverSuccess = 0;
constexpr DriverReturn kDriverError = 0xE00002BC;
constexpr DriverReturn kDriverBadArgument = 0xE00002C2;
constexpr DriverReturn kDriverUnsupported = 0xE00002C7;
constexpr DriverReturn kDriverNotOpen = 0xE00002CD;
// The state query's answer while the virtual monitor is unplugged.
constexpr DriverReturn kDriverOffline = 0xE00002D7;

// What the driver's service is and understands.
namespace VirtualDisplay {
constexpr const char* kServiceClass = "com_Zorvak_driver_ZorvakVDD";
constexpr uint32_t kConnectionType = 0;
constexpr uint32_t kPlugSelector = 0;    // one input: kPlugInput
constexpr uint32_t kUnplugSelector = 1;  // no input
constexpr uint32_t kStateSelector = 2;   // no input; kDriverOffline when unplugged
constexpr uint64_t kPlugInput = 6;
}  // namespace VirtualDisplay

class VirtualDisplayDriver {
 public:
  virtual ~VirtualDisplayDriver() = default;

  // The first service of that class, 0 when there is none.
  virtual DriverService FindService(const std::string& service_class) = 0;
  virtual DriverReturn Open(DriverService service, uint32_t type, DriverConnection* connection) = 0;
  // Undoes what the connection changed that the driver keeps only for it.
  virtual DriverReturn Close(DriverConnection connection) = 0;
  // A call without scalar outputs.
  virtual DriverReturn CallScalarMethod(DriverConnection connection, uint32_t selector,
                                        const std::vector<uint64_t>& inputs) = 0;
};

}  // namespace qvplatform
