/*
 * Puts the camera source into the facility registry from a static object's constructor and takes
 * it out in the destructor.
 */
#include "QVCam/MacCamFactory.h"

#include <new>

#include "QVCam/CamMac.h"
#include "common/FacilityRegistry.h"

namespace {

MacCamFactory g_macCamFactory;

}  // namespace

MacCamFactory::MacCamFactory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_PlatformCamera, kName, this);
}

MacCamFactory::~MacCamFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_PlatformCamera, kName);
}

void* MacCamFactory::Create(const std::string& name) {
  if (name != kName) return nullptr;
  // Users know the source as Cam.
  Cam* camera = new (std::nothrow) CamMac;
  // Returned through Cam*, so that casting the void* back to Cam* is valid.
  return camera;
}
