/*
 * Registers one static factory under two names while statics are built and removes both when it is
 * destroyed; Create picks the class by name.
 */
#include "QVDesktop/QVDesktopFactory.h"

#include "QVDesktop/QVDesktop.h"
#include "QVDesktop/QVPushDesktop.h"
#include "common/FacilityRegistry.h"

namespace {

QVDesktopFactory g_desktopFactory;

}  // namespace

QVDesktopFactory::QVDesktopFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  registry->RegisterFactory(FacilityType_DesktopFeature, QVDesktop::kFacilityName, this);
  registry->RegisterFactory(QVPushDesktop::kFacilityName, this);
}

QVDesktopFactory::~QVDesktopFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  registry->UnregisterFactory(FacilityType_DesktopFeature, QVDesktop::kFacilityName);
  registry->UnregisterFactory(QVPushDesktop::kFacilityName);
}

void* QVDesktopFactory::Create(const std::string& name) {
  QVPlayerFeature* feature = nullptr;
  if (name == QVDesktop::kFacilityName) {
    feature = new QVDesktop;
  } else if (name == QVPushDesktop::kFacilityName) {
    feature = new QVPushDesktop;
  } else {
    return nullptr;
  }
  feature->SetFacility(name, FacilityType_DesktopFeature);
  // Converted from the QVPlayerFeature pointer, so callers must cast back to exactly that type:
  // QVPushDesktop has a second base, and a void* cast straight to that one would give a wrong
  // address.
  return static_cast<void*>(feature);
}
