#ifndef QVPLAYER_LANDOMAIN_LANDOMAINFACTORY_H_
#define QVPLAYER_LANDOMAIN_LANDOMAINFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the LAN domain by its facility name, "LiveDomain_Lan". One static
// instance registers itself before main runs and unregisters at exit.
class LanDomainFactory : public FacilityFactory {
 public:
  LanDomainFactory();
  ~LanDomainFactory() override;
  LanDomainFactory(const LanDomainFactory&) = delete;
  LanDomainFactory& operator=(const LanDomainFactory&) = delete;

  // A new QVLanDomain (as a QVLiveDomain*) for "LiveDomain_Lan", else null.
  void* Create(const std::string& name) override;

 private:
  // Only the factory that got the name gives it back.
  bool registered_ = false;
};

#endif  // QVPLAYER_LANDOMAIN_LANDOMAINFACTORY_H_
