#ifndef BASE_MESSAGEDIGEST_H_
#define BASE_MESSAGEDIGEST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talk_base {

// One-shot digests over OpenSSL's EVP interface.
class MessageDigest {
 public:
  static std::vector<uint8_t> Md5(const void* data, size_t length);
  static std::vector<uint8_t> Sha1(const void* data, size_t length);
  // Lower-case hexadecimal text of the digest of `input`.
  static std::string Md5Hex(const std::string& input);
  static std::string Sha1Hex(const std::string& input);
  static std::string ToHex(const std::vector<uint8_t>& bytes);
};

// Starts the TLS library once per process; further calls do nothing.
bool InitializeSSL();

}  // namespace talk_base

#endif  // BASE_MESSAGEDIGEST_H_
