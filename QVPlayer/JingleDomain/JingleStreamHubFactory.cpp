/*
 * Ties the making of stream hubs to the facility registry and to whichever domain is set when
 * Create runs.
 */
#include "QVPlayer/JingleDomain/JingleStreamHubFactory.h"

#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "common/FacilityRegistry.h"

namespace qvjingle {

namespace {
// Registers the hub in every program that links this library.
JingleStreamHubFactory g_stream_hub_factory;
}  // namespace

JingleStreamHubFactory::JingleStreamHubFactory() {
  registered_ = FacilityRegistry::Instance()->RegisterFactory(kFacilityName, this);
}

JingleStreamHubFactory::~JingleStreamHubFactory() {
  if (registered_) FacilityRegistry::Instance()->UnregisterFactory(kFacilityName);
}

JingleStreamHubFactory* JingleStreamHubFactory::Instance() { return &g_stream_hub_factory; }

void* JingleStreamHubFactory::Create(const std::string& name) {
  if (name != kFacilityName) return nullptr;
  // The hub gets the domain set at this moment, null when there is none. The returned void* must
  // be cast back to exactly QVStreamHub*.
  QVStreamHub* hub = new QVJingleStreamHub(domain(), false);
  return hub;
}

}  // namespace qvjingle
