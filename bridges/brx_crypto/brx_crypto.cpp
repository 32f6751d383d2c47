/*
 * Derives a frame's initialisation vector by hashing a fixed label, the time stamp and the length,
 * and keeping the first 16 digest bytes.
 */
#include "bridges/brx_crypto/brx_crypto.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

// The terminating NUL is left out: 15 label bytes, so 23 in the message.
constexpr size_t kLabelSize = sizeof(BRX_CRYPTO_IV_LABEL) - 1;
constexpr size_t kMessageSize = kLabelSize + 8;

void PutLittleEndian32(uint32_t value, unsigned char* out) {
  // Shifting makes the order independent of the host: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

extern "C" int brx_crypto_getIV(unsigned char iv[16], uint32_t timestamp, uint32_t length) {
  if (!iv) return -1;
  unsigned char message[kMessageSize];
  std::memcpy(message, BRX_CRYPTO_IV_LABEL, kLabelSize);
  PutLittleEndian32(timestamp, message + kLabelSize);
  PutLittleEndian32(length, message + kLabelSize + 4);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(message, sizeof(message), digest, &digestSize, EVP_sha256(), nullptr) != 1 ||
      digestSize < 16) {
    return -1;
  }
  std::memcpy(iv, digest, 16);
  return 0;
}
