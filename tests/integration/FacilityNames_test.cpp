// Components register their factories from static initialisers. This binary
// links their folder libraries like the application does; a name that does
// not resolve here means the linker dropped a registration (or a factory was
// renamed).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/FacilityRegistry.h"

namespace {

const char* const kExpectedNames[] = {
#include "RegisteredFacilities.inc"
};

TEST(FacilityNamesTest, EveryRegisteredNameResolves) {
  const std::vector<std::string> registered = FacilityRegistry::Instance()->GetFactoryNames();
  for (const char* name : kExpectedNames) {
    const bool found = std::find(registered.begin(), registered.end(), name) != registered.end();
    EXPECT_TRUE(found) << "facility \"" << name << "\" is not registered in this binary";
  }
}

}  // namespace
