/*
 * Accepts a record by presence alone; the address's form is not checked.
 */
#include "app/bridges/BelongingsRecordApple.h"

bool BelongingsRecordApple::Validate() const {
  return !record_.m_Name.empty() && !record_.m_Address.empty() && record_.m_Port != 0;
}
