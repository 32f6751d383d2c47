/*
 * Keeps factories and objects in two tables by name, each with a second table that files names
 * under a type. A lookup by type takes the first name filed there and goes on through the name
 * table. One lock guards all four tables; typed methods call the named ones while holding it, so
 * the same thread must be able to enter it again. The registry stores bare pointers and deletes
 * none of them.
 */
#include "common/FacilityRegistry.h"

#include "base/LogMessage.h"

FacilityRegistry* FacilityRegistry::Instance() {
  // Never deleted, so static factories that unregister in their destructors at exit still find it.
  static FacilityRegistry* const instance = new FacilityRegistry();
  return instance;
}

bool FacilityRegistry::RegisterFactory(const std::string& name, FacilityFactory* factory) {
  talk_base::CritScope scope(&lock_);
  // emplace leaves an existing entry alone, so the first registration of a name wins.
  if (!factories_.emplace(name, factory).second) {
    LOG_TAG(LS_WARNING, "RegisterFactory") << name << " is already registered";
    return false;
  }
  return true;
}

bool FacilityRegistry::RegisterFactory(FacilityType type, const std::string& name,
                                       FacilityFactory* factory) {
  talk_base::CritScope scope(&lock_);
  // The type is filed only once the name is accepted; a refused duplicate leaves no pair behind.
  if (!RegisterFactory(name, factory)) return false;
  factory_types_.emplace(type, name);
  return true;
}

void FacilityRegistry::UnregisterFactory(const std::string& name) {
  talk_base::CritScope scope(&lock_);
  // Leaves the type table as it is, so a name registered with a type is to be removed through the
  // typed overload.
  factories_.erase(name);
}

void FacilityRegistry::UnregisterFactory(FacilityType type, const std::string& name) {
  talk_base::CritScope scope(&lock_);
  factories_.erase(name);
  EraseFirstPair(&factory_types_, type, name);
}

void* FacilityRegistry::Create(const std::string& name) {
  FacilityFactory* factory = FindFactory(name);
  // The lock is already released here, so the factory may use the registry or take its time, but
  // it has to outlive the call.
  return factory ? factory->Create(name) : nullptr;
}

void* FacilityRegistry::Create(FacilityType type) {
  std::string name;
  {
    talk_base::CritScope scope(&lock_);
    const std::string* first = FirstName(factory_types_, type);
    if (first == nullptr) return nullptr;
    // Copied, because the pointer leads into the table and may dangle once the lock is released.
    name = *first;
  }
  return Create(name);
}

std::vector<std::string> FacilityRegistry::GetFactoryNames() const {
  talk_base::CritScope scope(&lock_);
  std::vector<std::string> names;
  for (const auto& entry : factories_) names.push_back(entry.first);
  return names;
}

bool FacilityRegistry::RegisterObject(const std::string& name, void* object) {
  talk_base::CritScope scope(&lock_);
  return objects_.emplace(name, object).second;
}

bool FacilityRegistry::RegisterObject(FacilityType type, const std::string& name, void* object) {
  talk_base::CritScope scope(&lock_);
  if (!RegisterObject(name, object)) return false;
  object_types_.emplace(type, name);
  return true;
}

bool FacilityRegistry::RegisterObjectIfTypeFree(FacilityType type, const std::string& name,
                                                void* object) {
  talk_base::CritScope scope(&lock_);
  // Test and registration share one hold of the lock, so two threads cannot both find the type
  // free.
  if (object_types_.count(type) != 0) return false;
  return RegisterObject(type, name, object);
}

bool FacilityRegistry::UnregisterObject(const std::string& name) {
  talk_base::CritScope scope(&lock_);
  return objects_.erase(name) != 0;
}

bool FacilityRegistry::UnregisterObject(FacilityType type, const std::string& name) {
  talk_base::CritScope scope(&lock_);
  const bool was_registered = UnregisterObject(name);
  // Runs even when the name was unknown; the result speaks for the name table alone.
  EraseFirstPair(&object_types_, type, name);
  return was_registered;
}

void* FacilityRegistry::GetObject(const std::string& name) const {
  talk_base::CritScope scope(&lock_);
  auto found = objects_.find(name);
  return found == objects_.end() ? nullptr : found->second;
}

void* FacilityRegistry::GetObject(FacilityType type) const {
  talk_base::CritScope scope(&lock_);
  const std::string* first = FirstName(object_types_, type);
  return first ? GetObject(*first) : nullptr;
}

void FacilityRegistry::EraseFirstPair(TypeMap* types, FacilityType type, const std::string& name) {
  auto range = types->equal_range(type);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == name) {
      types->erase(it);
      // Erasing invalidates the iterator, so the loop must end here.
      return;
    }
  }
}

const std::string* FacilityRegistry::FirstName(const TypeMap& types, FacilityType type) {
  auto first = types.lower_bound(type);  // equal keys keep insertion order
  // lower_bound may land on a greater type: with names under 1 and 3 only, asking for 2 finds 3,
  // and the key test turns that into null.
  return first == types.end() || first->first != type ? nullptr : &first->second;
}

FacilityFactory* FacilityRegistry::FindFactory(const std::string& name) const {
  talk_base::CritScope scope(&lock_);
  auto found = factories_.find(name);
  return found == factories_.end() ? nullptr : found->second;
}
