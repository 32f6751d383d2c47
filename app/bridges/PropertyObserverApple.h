#ifndef APP_BRIDGES_PROPERTYOBSERVERAPPLE_H_
#define APP_BRIDGES_PROPERTYOBSERVERAPPLE_H_

#include <functional>
#include <string>

#include "app/bridges/UiValue.h"
#include "common/QVPropertyObserver.h"

// Hands a property's changes to an interface observer as (old, new)
// interface values, on the thread that changed the property. A value that
// has no interface form (text that is not UTF-8) arrives as null.
class PropertyObserverApple : public QVPropertyObserver {
 public:
  typedef std::function<void(const UiValue& old_value, const UiValue& new_value)> Observer;

  explicit PropertyObserverApple(Observer observer) : observer_(std::move(observer)) {}
  void OnPropertyChanged(const std::string& name, const QVObj& old_value,
                         const QVObj& new_value) override;

 private:
  Observer observer_;
};

#endif  // APP_BRIDGES_PROPERTYOBSERVERAPPLE_H_
