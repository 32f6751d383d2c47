/*
 * Offers a single product, the internet domain, to the facility registry for as long as the
 * factory object lives.
 */
#include "QVPlayer/JingleDomain/JingleDomainFactory.h"

#include "common/FacilityRegistry.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"

namespace {
// Registers the internet domain in every program that links this library.
JingleDomainFactory g_jingle_domain_factory;
}  // namespace

JingleDomainFactory::JingleDomainFactory() {
  registered_ = FacilityRegistry::Instance()->RegisterFactory(QVJingleDomain::kFacilityName, this);
}

JingleDomainFactory::~JingleDomainFactory() {
  if (registered_) FacilityRegistry::Instance()->UnregisterFactory(QVJingleDomain::kFacilityName);
}

void* JingleDomainFactory::Create(const std::string& name) {
  if (name != QVJingleDomain::kFacilityName) return nullptr;
  // Converted to the base before it becomes void*, so the caller must cast the result back to
  // exactly QVLiveDomain*.
  QVLiveDomain* domain = new QVJingleDomain();
  return domain;
}
