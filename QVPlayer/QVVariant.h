#ifndef QVPLAYER_QVVARIANT_H_
#define QVPLAYER_QVVARIANT_H_

#include <cstdint>

// The small value that the user-interface bridge hands to QVPlayer::Command.
struct QVVariant {
  enum Type : int32_t { kInteger = 1, kPointer = 2, kBool = 3 };

  int32_t type = 0;
  uint32_t integer = 0;
  void* pointer = nullptr;
  bool boolean = false;
};

#endif  // QVPLAYER_QVVARIANT_H_
