#ifndef COMMON_FACILITYREGISTRY_H_
#define COMMON_FACILITYREGISTRY_H_

#include <map>
#include <string>
#include <vector>

#include "base/CriticalSection.h"
#include "common/FacilityFactory.h"
#include "common/FacilityType.h"

// Factories by facility name and by type, and named shared objects (by name
// and by type). Nothing here is owned. For one name the first registration
// wins; for one type the earliest registration still present is the default.
// Every map is read and changed under one lock, so any thread may use the
// registry; factories are called outside it.
class FacilityRegistry {
 public:
  // The process-wide registry, created on first use (safe from any thread)
  // and never destroyed, so static factories may unregister during exit.
  static FacilityRegistry* Instance();

  // Separate registries are for tests; the system uses Instance().
  FacilityRegistry() = default;
  FacilityRegistry(const FacilityRegistry&) = delete;
  FacilityRegistry& operator=(const FacilityRegistry&) = delete;

  // False, with no change, when the name is taken. The typed form records
  // (type, name) only when the name was registered.
  bool RegisterFactory(const std::string& name, FacilityFactory* factory);
  bool RegisterFactory(FacilityType type, const std::string& name, FacilityFactory* factory);
  // Removes the name; the typed form then the first (type, name) pair.
  void UnregisterFactory(const std::string& name);
  void UnregisterFactory(FacilityType type, const std::string& name);
  // What the named factory creates for the name; null without a factory.
  void* Create(const std::string& name);
  // Creates by the earliest name registered under the type; null when none.
  void* Create(FacilityType type);
  // Every registered facility name, in order.
  std::vector<std::string> GetFactoryNames() const;

  // False, with no change, when the name is taken. The typed form records
  // (type, name) only when the name was registered.
  bool RegisterObject(const std::string& name, void* object);
  bool RegisterObject(FacilityType type, const std::string& name, void* object);
  // Registers the object under the name and the type only when no name is
  // recorded under the type yet and the name is free, as one step: of two
  // threads claiming one type, exactly one succeeds.
  bool RegisterObjectIfTypeFree(FacilityType type, const std::string& name, void* object);
  // Removes the name and says whether it was there; the typed form then
  // removes the first (type, name) pair.
  bool UnregisterObject(const std::string& name);
  bool UnregisterObject(FacilityType type, const std::string& name);
  // The object or null. By type: the object of the earliest name recorded
  // under the type, null when that name is no longer registered.
  void* GetObject(const std::string& name) const;
  void* GetObject(FacilityType type) const;

 private:
  typedef std::multimap<int, std::string> TypeMap;

  static void EraseFirstPair(TypeMap* types, FacilityType type, const std::string& name);
  static const std::string* FirstName(const TypeMap& types, FacilityType type);
  FacilityFactory* FindFactory(const std::string& name) const;

  // Guards all four maps. Recursive, so a factory's constructor or Create may
  // use the registry.
  mutable talk_base::CriticalSection lock_;
  std::map<std::string, FacilityFactory*> factories_;
  TypeMap factory_types_;  // names of one type in registration order
  std::map<std::string, void*> objects_;
  TypeMap object_types_;   // names of one type in registration order
};

#endif  // COMMON_FACILITYREGISTRY_H_
