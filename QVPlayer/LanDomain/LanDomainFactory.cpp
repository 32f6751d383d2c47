/*
 * Links the LAN domain to the registry by name: a static object registers on construction and
 * unregisters on destruction.
 */
#include "QVPlayer/LanDomain/LanDomainFactory.h"

#include "common/FacilityRegistry.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"

namespace {
// Registers the LAN domain in every program that links this library.
LanDomainFactory g_lan_domain_factory;
}  // namespace

LanDomainFactory::LanDomainFactory() {
  registered_ = FacilityRegistry::Instance()->RegisterFactory(QVLanDomain::kFacilityName, this);
}

LanDomainFactory::~LanDomainFactory() {
  if (registered_) FacilityRegistry::Instance()->UnregisterFactory(QVLanDomain::kFacilityName);
}

void* LanDomainFactory::Create(const std::string& name) {
  if (name != QVLanDomain::kFacilityName) return nullptr;
  // Converted to QVLiveDomain* before it becomes void*: with several base classes the addresses
  // may differ, so the receiver must cast back to that type.
  QVLiveDomain* domain = new QVLanDomain();
  return domain;
}
