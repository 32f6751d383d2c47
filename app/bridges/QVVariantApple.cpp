/*
 * Makes variants by setting the type tag together with its matching member.
 */
#include "app/bridges/QVVariantApple.h"

QVVariantApple QVVariantApple::WithInt(uint32_t value) {
  QVVariantApple v;
  v.variant_.type = QVVariant::kInteger;
  v.variant_.integer = value;
  return v;
}

QVVariantApple QVVariantApple::WithBool(bool value) {
  QVVariantApple v;
  v.variant_.type = QVVariant::kBool;
  v.variant_.boolean = value;
  return v;
}

QVVariantApple QVVariantApple::WithPtr(void* value) {
  QVVariantApple v;
  v.variant_.type = QVVariant::kPointer;
  // Only the address is kept, so what it points to must outlive its use.
  v.variant_.pointer = value;
  return v;
}
