#ifndef COMMON_FACILITYFACTORY_H_
#define COMMON_FACILITYFACTORY_H_

#include <string>

// Creates one kind of pluggable component. A concrete factory is a static
// object that registers itself with the FacilityRegistry in its constructor
// and unregisters in its destructor.
class FacilityFactory {
 public:
  virtual ~FacilityFactory() = default;
  // The new object, owned by the caller, or null.
  virtual void* Create(const std::string& name) = 0;
};

#endif  // COMMON_FACILITYFACTORY_H_
