/*
 * Wraps a QVVariant, filled by the static makers, whose address the translator's Command passes to
 * the player.
 */
#ifndef APP_BRIDGES_QVVARIANTAPPLE_H_
#define APP_BRIDGES_QVVARIANTAPPLE_H_

#include <cstdint>

#include "QVPlayer/QVVariant.h"

// The small value the interface hands to the player's Command.
class QVVariantApple {
 public:
  static QVVariantApple WithInt(uint32_t value);
  static QVVariantApple WithBool(bool value);
  static QVVariantApple WithPtr(void* value);

  // The three getters ignore the type tag, so call the one matching the maker used.
  uint32_t intValue() const { return variant_.integer; }
  bool boolValue() const { return variant_.boolean; }
  void* ptrValue() const { return variant_.pointer; }
  QVVariant* GetVariant() { return &variant_; }

 private:
  QVVariant variant_;
};

#endif  // APP_BRIDGES_QVVARIANTAPPLE_H_
