/*
 * Creates the two camera features by name and registers one static factory for both.
 */
#include "QVCam/QVCamFactory.h"

#include "QVCam/QVCam.h"
#include "QVCam/QVPushCam.h"
#include "common/FacilityRegistry.h"

namespace {

QVCamFactory g_camFactory;

}  // namespace

QVCamFactory::QVCamFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  // The type given here must also be given when unregistering.
  registry->RegisterFactory(FacilityType_CameraFeature, QVCam::kFacilityName, this);
  registry->RegisterFactory(QVPushCam::kFacilityName, this);
}

QVCamFactory::~QVCamFactory() {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  registry->UnregisterFactory(FacilityType_CameraFeature, QVCam::kFacilityName);
  registry->UnregisterFactory(QVPushCam::kFacilityName);
}

void* QVCamFactory::Create(const std::string& name) {
  QVPlayerFeature* feature = nullptr;
  if (name == QVCam::kFacilityName) {
    feature = new QVCam;
  } else if (name == QVPushCam::kFacilityName) {
    feature = new QVPushCam;
  } else {
    return nullptr;
  }
  // Both features get the same type, although only the first is registered under it.
  feature->SetFacility(name, FacilityType_CameraFeature);
  // The pointer is already QVPlayerFeature*, the type to cast back to.
  return static_cast<void*>(feature);
}
