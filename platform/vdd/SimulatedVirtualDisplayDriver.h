// The driver for unit tests: a virtual monitor that is only a flag, every
// call written to a journal ("find <class>", "open <service> <type>",
// "call <selector> [inputs]", "close <connection>"), and failures on demand.
//
// Threads: one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/vdd/VirtualMonitorService.h"

namespace qvplatform {

class SimulatedVirtualDisplayDriver : public VirtualMonitorService {
 public:
  // Without a card no service is found.
  void SetCardPresent(bool present) { card_present_ = present; }
  void FailOpen(DriverReturn code) { open_failure_ = code; }
  // Every later state query answers `code` whatever the monitor's state.
  void FailStateQuery(DriverReturn code) { state_failure_ = code; }
  // The monitor plugged (or not) by someone else.
  void SetPlugged(bool plugged) { plugged_ = plugged; }

  bool plugged() const { return plugged_; }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  DriverService FindService(const std::string& service_class) override;
  DriverReturn Open(DriverService service, uint32_t type, DriverConnection* connection) override;
  DriverReturn Close(DriverConnection connection) override;
  DriverReturn CallScalarMethod(DriverConnection connection, uint32_t selector,
                                const std::vector<uint64_t>& inputs) override;

 protected:
  bool SwitchMonitorOn() override;
  bool SwitchMonitorOff() override;
  bool MonitorIsOn() override { return plugged_; }

 private:
  bool card_present_ = true;
  std::optional<DriverReturn> open_failure_;
  std::optional<DriverReturn> state_failure_;
  bool plugged_ = false;
  std::vector<std::string> calls_;
};

}  // namespace qvplatform
