// The driver's service as the back ends with a virtual monitor share it:
// one service of the driver's class, connections of type 0, and the three
// calls (plug with the input 6, unplug, state query). A back end only says
// how its monitor is switched on, switched off and seen.
//
// Closing a connection unplugs the monitor if that connection plugged it and
// it is still plugged: a sender that ends leaves no monitor behind.
//
// Threads: one thread at a time.
#pragma once

#include <set>

#include "platform/vdd/VirtualDisplayDriver.h"

namespace qvplatform {

class VirtualMonitorService : public VirtualDisplayDriver {
 public:
  static constexpr DriverService kService = 1;

  DriverService FindService(const std::string& service_class) override;
  DriverReturn Open(DriverService service, uint32_t type, DriverConnection* connection) override;
  DriverReturn Close(DriverConnection connection) override;
  DriverReturn CallScalarMethod(DriverConnection connection, uint32_t selector,
                                const std::vector<uint64_t>& inputs) override;

 protected:
  // Closes every open connection; for a back end's destructor.
  void CloseAll();
  virtual bool SwitchMonitorOn() = 0;
  virtual bool SwitchMonitorOff() = 0;
  virtual bool MonitorIsOn() = 0;

 private:
  DriverReturn Plug(DriverConnection connection, const std::vector<uint64_t>& inputs);
  DriverReturn Unplug(const std::vector<uint64_t>& inputs);
  DriverReturn QueryState(const std::vector<uint64_t>& inputs);

  std::set<DriverConnection> open_;
  DriverConnection next_connection_ = 1;
  DriverConnection plugged_by_ = 0;  // 0: not plugged through a connection
};

}  // namespace qvplatform
