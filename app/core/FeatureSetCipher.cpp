/*
 * Both directions share Run and differ there in one flag. Encipher adds a NUL before it and
 * Decipher cuts the text at the first NUL after it, so the two have to change together or files
 * already written can no longer be read. Failures come back as an empty optional without a reason.
 */
#include "app/core/FeatureSetCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "app/core/Utf8Text.h"

namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
typedef std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> CipherContext;

// Runs AES-128-CBC with a zero IV and PKCS#7 padding over `input`.
std::optional<std::vector<uint8_t>> Run(bool encrypt, const uint8_t* input, size_t length,
                                        const std::string& key) {
  // OpenSSL takes the key as a bare pointer and reads 16 bytes from it, so the size has to be
  // checked first. It also counts lengths in int; the margin of two blocks leaves room for the
  // padding.
  if (key.size() != FeatureSetCipher::kKeyBytes ||
      length > INT_MAX - 2 * FeatureSetCipher::kBlockBytes) {
    return std::nullopt;
  }
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return std::nullopt;
  const unsigned char iv[FeatureSetCipher::kBlockBytes] = {};
  const unsigned char* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key_bytes, iv,
                        encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Padding can add a whole block: a 15-byte text and its NUL make 16 bytes, which encipher to 32.
  std::vector<uint8_t> output(length + FeatureSetCipher::kBlockBytes);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), output.data(), &written, input, static_cast<int>(length)) !=
      1) {
    return std::nullopt;
  }
  int last = 0;
  // When deciphering, wrong padding is detected here, not in the update.
  if (EVP_CipherFinal_ex(context.get(), output.data() + written, &last) != 1) return std::nullopt;
  output.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
  return output;
}

}  // namespace

bool FeatureSetCipher::IsWellFormedKey(const std::string& key) {
  if (key.size() != kKeyBytes) return false;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const char c = key[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    // Indexes 0 to 8 must be letters, 9 to 15 digits. Decipher and Encipher test only the length.
    if (i < 9 ? !letter : !digit) return false;
  }
  return true;
}

std::optional<std::string> FeatureSetCipher::Decipher(const std::vector<uint8_t>& ciphertext,
                                                      const std::string& key) {
  if (ciphertext.empty() || ciphertext.size() % kBlockBytes != 0) return std::nullopt;
  const std::optional<std::vector<uint8_t>> plain =
      Run(false, ciphertext.data(), ciphertext.size(), key);
  if (!plain) return std::nullopt;
  std::string text(plain->begin(), plain->end());
  const size_t end = text.find('\0');
  if (end == std::string::npos) return std::nullopt;
  text.resize(end);
  // A wrong key passes the padding check now and then; its text is then
  // random bytes, which are not UTF-8.
  if (!Utf8Text::IsValid(text)) return std::nullopt;
  return text;
}

std::optional<std::vector<uint8_t>> FeatureSetCipher::Encipher(const std::string& text,
                                                               const std::string& key) {
  // A NUL inside the text would cut it short when it is read back.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  const std::string plain = text + '\0';
  return Run(true, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), key);
}
