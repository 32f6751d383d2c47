/*
 * Keeps the set of open connections and remembers which of them plugged the monitor. Open hands
 * out a number, CallScalarMethod refuses numbers outside the set and picks the operation by
 * selector, and Close drops the number. The monitor itself is reached through the back end's three
 * virtual methods.
 */
#include "platform/vdd/VirtualMonitorService.h"

#include "base/LogMessage.h"

namespace qvplatform {

DriverService VirtualMonitorService::FindService(const std::string& service_class) {
  return service_class == VirtualDisplay::kServiceClass ? kService : 0;
}

DriverReturn VirtualMonitorService::Open(DriverService service, uint32_t type,
                                         DriverConnection* connection) {
  if (!connection) return kDriverBadArgument;
  *connection = 0;
  if (service != kService) return kDriverBadArgument;
  if (type != VirtualDisplay::kConnectionType) return kDriverUnsupported;
  *connection = next_connection_++;
  open_.insert(*connection);
  return kDriverSuccess;
}

DriverReturn VirtualMonitorService::Close(DriverConnection connection) {
  // The number leaves the set whatever follows: a failed switch-off is only logged. CloseAll needs
  // this for its loop to end.
  if (open_.erase(connection) == 0) return kDriverNotOpen;
  if (plugged_by_ == connection) {
    plugged_by_ = 0;
    if (MonitorIsOn() && !SwitchMonitorOff()) {
      LOG(LS_ERROR) << "The virtual monitor stays plugged: switching it off failed";
    }
  }
  return kDriverSuccess;
}

void VirtualMonitorService::CloseAll() {
  while (!open_.empty()) Close(*open_.begin());
}

DriverReturn VirtualMonitorService::CallScalarMethod(DriverConnection connection,
                                                     uint32_t selector,
                                                     const std::vector<uint64_t>& inputs) {
  if (open_.count(connection) == 0) return kDriverNotOpen;
  switch (selector) {
    case VirtualDisplay::kPlugSelector: return Plug(connection, inputs);
    case VirtualDisplay::kUnplugSelector: return Unplug(inputs);
    case VirtualDisplay::kStateSelector: return QueryState(inputs);
    default: return kDriverUnsupported;
  }
}

DriverReturn VirtualMonitorService::Plug(DriverConnection connection,
                                         const std::vector<uint64_t>& inputs) {
  if (inputs.size() != 1 || inputs[0] != VirtualDisplay::kPlugInput) return kDriverBadArgument;
  // Already on is a success that changes no owner: if connection 1 plugged and 2 plugs again,
  // closing 2 leaves the monitor on and closing 1 switches it off.
  if (MonitorIsOn()) return kDriverSuccess;
  if (!SwitchMonitorOn()) return kDriverError;
  plugged_by_ = connection;
  return kDriverSuccess;
}

DriverReturn VirtualMonitorService::Unplug(const std::vector<uint64_t>& inputs) {
  if (!inputs.empty()) return kDriverBadArgument;
  if (!MonitorIsOn()) return kDriverSuccess;
  if (!SwitchMonitorOff()) return kDriverError;
  // Any open connection may unplug. With the owner cleared, its later Close leaves alone a monitor
  // switched on since by other means.
  plugged_by_ = 0;
  return kDriverSuccess;
}

DriverReturn VirtualMonitorService::QueryState(const std::vector<uint64_t>& inputs) {
  if (!inputs.empty()) return kDriverBadArgument;
  return MonitorIsOn() ? kDriverSuccess : kDriverOffline;
}

}  // namespace qvplatform
