/*
 * Registers itself under the desktop facility while its static instance lives, and makes a new
 * desktop source on each matching request.
 */
#include "QVDesktop/MacDesktopFactory.h"

#include <new>

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVDesktop/DesktopMac.h"
#include "common/FacilityRegistry.h"

namespace {

MacDesktopFactory g_macDesktopFactory;

}  // namespace

MacDesktopFactory::MacDesktopFactory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_PlatformDesktop, kName, this);
}

MacDesktopFactory::~MacDesktopFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_PlatformDesktop, kName);
}

// With no services installed a source is still made, but its Init fails. A failed allocation
// returns null.
void* MacDesktopFactory::Create(const std::string& name) {
  if (name != kName) return nullptr;
  // Users know the source as Desktop.
  Desktop* desktop = new (std::nothrow) DesktopMac(DesktopDisplayServices::Get());
  return desktop;
}
