/*
 * Journals each of the four driver calls before anything can refuse it, so failed calls are
 * recorded too. Forced failures answer here; other calls go on to VirtualMonitorService, whose
 * plug and unplug come back through the two switch methods to set the flag.
 */
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"

namespace qvplatform {

DriverService SimulatedVirtualDisplayDriver::FindService(const std::string& service_class) {
  calls_.push_back("find " + service_class);
  return card_present_ ? VirtualMonitorService::FindService(service_class) : 0;
}

DriverReturn SimulatedVirtualDisplayDriver::Open(DriverService service, uint32_t type,
                                                 DriverConnection* connection) {
  calls_.push_back("open " + std::to_string(service) + " " + std::to_string(type));
  // The base is not reached, so no connection number is used up. The failure stays set for later
  // opens.
  if (open_failure_) {
    if (connection) *connection = 0;
    return *open_failure_;
  }
  return VirtualMonitorService::Open(service, type, connection);
}

DriverReturn SimulatedVirtualDisplayDriver::Close(DriverConnection connection) {
  calls_.push_back("close " + std::to_string(connection));
  return VirtualMonitorService::Close(connection);
}

DriverReturn SimulatedVirtualDisplayDriver::CallScalarMethod(DriverConnection connection,
                                                             uint32_t selector,
                                                             const std::vector<uint64_t>& inputs) {
  // Plugging is written as "call 0 6", a state query as "call 2".
  std::string call = "call " + std::to_string(selector);
  for (uint64_t input : inputs) call += " " + std::to_string(input);
  calls_.push_back(call);
  // Answers ahead of the base's connection check, so even a closed connection gets the forced
  // code.
  if (state_failure_ && selector == VirtualDisplay::kStateSelector) return *state_failure_;
  return VirtualMonitorService::CallScalarMethod(connection, selector, inputs);
}

bool SimulatedVirtualDisplayDriver::SwitchMonitorOn() {
  plugged_ = true;
  return true;
}

bool SimulatedVirtualDisplayDriver::SwitchMonitorOff() {
  plugged_ = false;
  return true;
}

}  // namespace qvplatform
