/*
 * Makes random text and numbers from OpenSSL's generator.
 */
#include "base/RandomIds.h"

#include <openssl/rand.h>

#include <vector>

namespace talk_base {

std::string RandomIds::CreateRandomString(size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes(length);
  // An empty result for a non-zero length means the generator failed.
  if (length > 0 && RAND_bytes(bytes.data(), static_cast<int>(length)) != 1) return std::string();
  std::string text(length, ' ');
  // The alphabet has 64 characters and 256 is a multiple of 64, so the mask favours none: byte 200
  // gives index 8, 'I'.
  for (size_t i = 0; i < length; ++i) text[i] = kAlphabet[bytes[i] & 63];
  return text;
}

uint32_t RandomIds::CreateRandomId() {
  uint32_t id = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof(id));
  return id;
}

uint32_t RandomIds::CreateRandomNonZeroId() {
  uint32_t id = 0;
  while (id == 0) id = CreateRandomId();
  return id;
}

bool InitRandom(const char* seed, size_t length) { return RAND_status() == 1; }

}  // namespace talk_base
