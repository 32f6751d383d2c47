#ifndef APP_BRIDGES_PROPERTYMANAGERAPPLE_H_
#define APP_BRIDGES_PROPERTYMANAGERAPPLE_H_

#include <memory>
#include <string>
#include <vector>

#include "app/bridges/PropertyObserverApple.h"
#include "app/bridges/UiValue.h"

class PropertyManager;

// The interface's face of a property manager: values converted both ways,
// observers given as functions. It owns the observers it makes and frees
// each when it is removed (removal is final) or when the face goes.
class PropertyManagerApple {
 public:
  typedef PropertyObserverApple* Handle;

  explicit PropertyManagerApple(PropertyManager* manager) : manager_(manager) {}  // not owned
  ~PropertyManagerApple();
  PropertyManagerApple(const PropertyManagerApple&) = delete;
  PropertyManagerApple& operator=(const PropertyManagerApple&) = delete;

  bool AddProperty(const std::string& name, const UiValue& value);
  void RemoveProperty(const std::string& name);
  // False, leaving `value` as it was, when absent.
  bool GetProperty(const std::string& name, UiValue* value);
  bool SetProperty(const std::string& name, const UiValue& value);
  Handle AddObserver(const std::string& name, PropertyObserverApple::Observer observer);
  void RemoveObserver(const std::string& name, Handle handle);

 private:
  PropertyManager* const manager_;
  std::vector<std::pair<std::string, std::unique_ptr<PropertyObserverApple>>> observers_;
};

#endif  // APP_BRIDGES_PROPERTYMANAGERAPPLE_H_
