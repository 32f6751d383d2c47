#ifndef APP_CORE_FEATURESETCIPHER_H_
#define APP_CORE_FEATURESETCIPHER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The feature-set file's cipher: AES-128 in CBC mode with an all-zero
// initialisation vector and PKCS#7 padding over the UTF-8 text followed by
// one NUL. The key is 16 bytes used as they are.
//
// Threads: no state; any thread.
class FeatureSetCipher {
 public:
  static constexpr size_t kKeyBytes = 16;
  static constexpr size_t kBlockBytes = 16;

  // True for what the product's keys are: nine ASCII letters, then seven
  // ASCII digits.
  static bool IsWellFormedKey(const std::string& key);

  // The text, or nothing when the ciphertext is empty or not whole blocks,
  // the key is not 16 bytes, the padding is wrong (a wrong key, mostly) or
  // what is deciphered is no NUL-ended UTF-8 text. The text ends at the
  // first NUL within the deciphered bytes.
  static std::optional<std::string> Decipher(const std::vector<uint8_t>& ciphertext,
                                             const std::string& key);
  // Nothing when the key is not 16 bytes or the text holds a NUL.
  static std::optional<std::vector<uint8_t>> Encipher(const std::string& text,
                                                      const std::string& key);
};

#endif  // APP_CORE_FEATURESETCIPHER_H_
