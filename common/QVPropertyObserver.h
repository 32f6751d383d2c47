#ifndef COMMON_QVPROPERTYOBSERVER_H_
#define COMMON_QVPROPERTYOBSERVER_H_

#include <string>

#include "common/QVObj.h"

// Hears the changes of a named property of the PropertyManager, on the
// thread that changed it.
class QVPropertyObserver {
 public:
  virtual void OnPropertyChanged(const std::string& name, const QVObj& old_value,
                                 const QVObj& new_value) = 0;
  virtual ~QVPropertyObserver() = default;
};

#endif  // COMMON_QVPROPERTYOBSERVER_H_
