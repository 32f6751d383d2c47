/*
 * Converts both values of a change and calls the observer before returning; the property's name is
 * not passed on.
 */
#include "app/bridges/PropertyObserverApple.h"

#include "app/bridges/UiValueConversion.h"

void PropertyObserverApple::OnPropertyChanged(const std::string& name, const QVObj& old_value,
                                              const QVObj& new_value) {
  UiValue before, after;
  QVObjToUiValue(old_value, &before);
  QVObjToUiValue(new_value, &after);
  observer_(before, after);
}
