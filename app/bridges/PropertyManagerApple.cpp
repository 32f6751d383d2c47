/*
 * Passes property calls to the wrapped manager, turning interface values into QVObj on the way in
 * and back on the way out. An observer lives in observers_ while the manager holds only its raw
 * pointer, so it is stored before it is registered and unregistered before it is freed.
 */
#include "app/bridges/PropertyManagerApple.h"

#include "app/bridges/UiValueConversion.h"
#include "common/PropertyManager.h"

PropertyManagerApple::~PropertyManagerApple() {
  // The manager must still be alive here.
  for (auto& observer : observers_) manager_->RemoveObserver(observer.first, observer.second.get());
}

bool PropertyManagerApple::AddProperty(const std::string& name, const UiValue& value) {
  return manager_->AddProperty(name, UiValueToQVObj(value));
}

void PropertyManagerApple::RemoveProperty(const std::string& name) {
  manager_->RemoveProperty(name);
}

bool PropertyManagerApple::GetProperty(const std::string& name, UiValue* value) {
  QVObj current;
  if (!manager_->GetProperty(name, &current)) return false;
  // Also false, with the output untouched, when the property exists but holds text that is not
  // UTF-8.
  return QVObjToUiValue(current, value);
}

bool PropertyManagerApple::SetProperty(const std::string& name, const UiValue& value) {
  return manager_->SetProperty(name, UiValueToQVObj(value));
}

PropertyManagerApple::Handle PropertyManagerApple::AddObserver(
    const std::string& name, PropertyObserverApple::Observer observer) {
  observers_.emplace_back(name, std::make_unique<PropertyObserverApple>(std::move(observer)));
  // Stays valid when the vector grows, since only the unique_ptr moves.
  Handle handle = observers_.back().second.get();
  manager_->AddObserver(name, handle);
  return handle;
}

void PropertyManagerApple::RemoveObserver(const std::string& name, Handle handle) {
  for (auto it = observers_.begin(); it != observers_.end(); ++it) {
    if (it->first != name || it->second.get() != handle) continue;
    manager_->RemoveObserver(name, handle);  // waits for a call in flight elsewhere
    observers_.erase(it);
    return;
  }
}
