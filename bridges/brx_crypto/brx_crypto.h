#ifndef BRIDGES_BRX_CRYPTO_BRX_CRYPTO_H_
#define BRIDGES_BRX_CRYPTO_BRX_CRYPTO_H_

// libbrx_crypto.so: the initialisation vector of one enciphered media frame.
//
// The vector is a function of what travels in the clear with the frame, so a
// receiver can recompute it:
//
//   iv = first 16 bytes of SHA-256( "brx_crypto IV 1"      (15 ASCII bytes, no NUL)
//                                || timestamp               (4 bytes, little endian)
//                                || length )                (4 bytes, little endian)
//
// e.g. timestamp 0, length 0: SHA-256 over the 15 label bytes and 8 zero bytes.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRX_CRYPTO_IV_LABEL "brx_crypto IV 1"
#define BRX_CRYPTO_GETIV_SYMBOL "brx_crypto_getIV"

// Fills `iv` from the frame's time stamp and payload length. Returns 0, or -1
// when `iv` is null or the digest could not be computed (`iv` untouched).
__attribute__((visibility("default"))) int brx_crypto_getIV(unsigned char iv[16],
                                                            uint32_t timestamp,
                                                            uint32_t length);

typedef int (*brx_crypto_getIV_fn)(unsigned char iv[16], uint32_t timestamp, uint32_t length);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // BRIDGES_BRX_CRYPTO_BRX_CRYPTO_H_
