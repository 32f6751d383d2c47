// Sound bundles come from the peer of an internet session: every frame the
// reader hands out must lie inside the bytes that arrived.
#include <cstddef>
#include <cstdint>

#include "QVPlayer/JingleDomain/channels/SoundBundleReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvjingle::SoundBundleReader reader(2048);
  reader.Load(data, size);
  const size_t loaded = size < reader.capacity() ? size : reader.capacity();
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
  while (reader.Next(&payload, &length)) {
    if (payload < reader.buffer() || payload + length > reader.buffer() + loaded) __builtin_trap();
    // Touch every byte so the sanitizer sees a read past the buffer.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + payload[i]);
  }
  return 0;
}
