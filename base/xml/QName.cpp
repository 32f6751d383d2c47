/*
 * Compare settles on the namespace and reaches the local part only on a tie, so names sort grouped
 * by namespace.
 */
#include "base/xml/QName.h"

namespace buzz {

std::string QName::Merged() const {
  if (namespace_.empty()) {
    return local_;
  }
  return namespace_ + ":" + local_;
}

int QName::Compare(const QName& other) const {
  const int by_namespace = namespace_.compare(other.namespace_);
  if (by_namespace != 0) {
    return by_namespace;
  }
  return local_.compare(other.local_);
}

}  // namespace buzz
