/*
 * Encrypts and decrypts with AES in CFB mode under a key given as hexadecimal text, and gets
 * initialisation vectors from a library loaded at run time. The constructor sets up both parts,
 * and they are independent: without the library GetIV fails but Encrypt and Decrypt still work.
 * Both of those run through Cipher, which writes the advanced vector back into the caller's iv for
 * the next call.
 */
#include "QVVideoStream/VideoStreamProducer/VSCryptor.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/LogMessage.h"
#include "bridges/brx_crypto/brx_crypto.h"

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The length is in bytes. Others get null, so a 48-byte key passes Cipher's multiple-of-16 test
// and then ends as kKeyScheduleFailed.
const EVP_CIPHER* CipherForKeyLength(int keyLength) {
  switch (keyLength) {
    case 16:
      return EVP_aes_128_cfb128();
    case 32:
      return EVP_aes_256_cfb128();
    default:
      return nullptr;
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

VSCryptor::VSCryptor(const char* keyText) : VSCryptor(keyText, DefaultIVLibraryPath()) {}

// A null text leaves no key, and Cipher then returns kNoKey.
VSCryptor::VSCryptor(const char* keyText, const std::string& ivLibraryPath) {
  if (keyText) SetKey(keyText, static_cast<int>(std::strlen(keyText)));
  LoadIVLibrary(ivLibraryPath);
}

// getIV_ points into the library, which therefore stays loaded for the object's whole life.
VSCryptor::~VSCryptor() {
  if (ivLibrary_) dlclose(ivLibrary_);
}

int VSCryptor::Encrypt(const unsigned char* in, int length, unsigned char* out, int outLength,
                       unsigned char iv[kIVSize]) {
  return Cipher(true, in, length, out, outLength, iv);
}

int VSCryptor::Decrypt(const unsigned char* in, int length, unsigned char* out, int outLength,
                       unsigned char iv[kIVSize]) {
  return Cipher(false, in, length, out, outLength, iv);
}

// Two digits make a byte, so 32 digits give a 16-byte key. The old key goes first, even when the
// new text is null. The returned pointer belongs to key_ and dies at the next SetKey.
const unsigned char* VSCryptor::SetKey(const char* keyText, int length) {
  key_.reset();
  keyLength_ = 0;
  keyTextWellFormed_ = false;
  if (!keyText) return nullptr;
  if (length < 0) length = 0;
  keyLength_ = length / 2;
  key_.reset(new unsigned char[keyLength_]());
  return ParseHexKey(keyText, length);
}

// Digits are paired across skipped characters: "4a" and "4-a" both store 0x4a in the first byte,
// but the second is marked as not well formed.
const unsigned char* VSCryptor::ParseHexKey(const char* keyText, int length) {
  keyTextWellFormed_ = false;
  if (!keyText || !key_ || length < 0) return key_.get();
  // A terminating NUL ends the text early; nothing past it is read.
  const size_t scanned = strnlen(keyText, static_cast<size_t>(length));
  bool allHex = true;
  int digits = 0;
  unsigned byte = 0;
  for (size_t i = 0; i < scanned; ++i) {
    const int nibble = HexDigitValue(keyText[i]);
    if (nibble < 0) {
      std::fputs("key must be in hexadecimal notation\n", stdout);
      allHex = false;
      continue;
    }
    byte = (byte << 4) | static_cast<unsigned>(nibble);
    if (++digits % 2 == 0) {
      const int index = digits / 2 - 1;
      // Digits beyond the key's size are counted but not stored.
      if (index < keyLength_) key_[index] = static_cast<unsigned char>(byte);
      byte = 0;
    }
  }
  // keyText[length] is read only when no NUL came earlier, so the text must be readable one
  // character past `length`.
  const bool tooLong = scanned == static_cast<size_t>(length) && keyText[length] != '\0';
  if (tooLong) {
    std::fputs("The key value is too long\n", stdout);
  } else if (digits % 16 != 0) {
    std::printf("The key length must be %d hexadecimal digits\n", length);
  }
  // An odd length fails here: 33 digits make a 16-byte key, and 33 is not 32.
  keyTextWellFormed_ = allHex && !tooLong && digits == 2 * keyLength_;
  return key_.get();
}

int VSCryptor::GetIV(unsigned char iv[kIVSize], uint32_t timestamp, uint32_t length) {
  if (!getIV_) return kNoIVLibrary;
  return getIV_(iv, timestamp, length);
}

// Cipher does not look at keyTextWellFormed_, so a malformed text shows only here.
bool VSCryptor::HasValidKey() const {
  return key_ && keyTextWellFormed_ && CipherForKeyLength(keyLength_) != nullptr;
}

std::string VSCryptor::DefaultIVLibraryPath() {
  char path[PATH_MAX];
  // readlink adds no terminator, and a result that fills the buffer may be cut short, so it is
  // refused.
  const ssize_t size = readlink("/proc/self/exe", path, sizeof(path));
  if (size <= 0 || static_cast<size_t>(size) >= sizeof(path)) return std::string();
  const std::string executable(path, static_cast<size_t>(size));
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return std::string();
  return executable.substr(0, slash + 1) + kIVLibraryFileName;
}

// Returns `length` on success, else one of the error codes. Both sides must cut the data into the
// same lengths if they carry iv from call to call, as each call starts a new context at a block's
// beginning.
int VSCryptor::Cipher(bool encrypt, const unsigned char* in, int length, unsigned char* out,
                      int outLength, unsigned char iv[kIVSize]) const {
  if (!key_) return kNoKey;
  if (!in || length <= 0 || !iv) return kBadInput;
  if (!out || outLength < length) return kBadOutput;
  if (keyLength_ % 16 != 0) return kBadKeyLength;

  const EVP_CIPHER* cipher = CipherForKeyLength(keyLength_);
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!cipher || !context ||
      EVP_CipherInit_ex(context.get(), cipher, nullptr, key_.get(), iv, encrypt ? 1 : 0) != 1) {
    return kKeyScheduleFailed;
  }
  int written = 0;
  // CFB gives as many bytes as it takes and adds no padding, so no final call is needed.
  if (EVP_CipherUpdate(context.get(), out, &written, in, length) != 1 || written != length) {
    return kKeyScheduleFailed;
  }
  EVP_CIPHER_CTX_get_updated_iv(context.get(), iv, kIVSize);
  return length;
}

void VSCryptor::LoadIVLibrary(const std::string& path) {
  // Only a full path: a bare name would send dlopen through the search path.
  if (path.empty() || path[0] != '/') {
    LOG(LS_WARNING) << "IV library: no full path to " << kIVLibraryFileName;
    return;
  }
  // RTLD_NOW makes unresolved symbols fail here instead of at the first GetIV.
  ivLibrary_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!ivLibrary_) {
    LOG(LS_WARNING) << "IV library not loaded: " << dlerror();
    return;
  }
  getIV_ = reinterpret_cast<GetIVFunction>(dlsym(ivLibrary_, BRX_CRYPTO_GETIV_SYMBOL));
  // Closing the library keeps ivLibrary_ and getIV_ either both set or both null.
  if (!getIV_) {
    LOG(LS_WARNING) << "IV library " << path << " has no " << BRX_CRYPTO_GETIV_SYMBOL;
    dlclose(ivLibrary_);
    ivLibrary_ = nullptr;
  }
}
