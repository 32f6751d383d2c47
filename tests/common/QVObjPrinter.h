#ifndef TESTS_COMMON_QVOBJPRINTER_H_
#define TESTS_COMMON_QVOBJPRINTER_H_

#include <ostream>

#include "common/QVObj.h"

// Lets failed expectations show a value as its type and text.
inline void PrintTo(const QVObj& value, std::ostream* out) {
  *out << "QVObj(type " << value.GetType() << ", \"" << value.ToString() << "\")";
}

#endif  // TESTS_COMMON_QVOBJPRINTER_H_
