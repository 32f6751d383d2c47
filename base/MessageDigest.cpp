/*
 * Computes MD5 and SHA-1 digests of a whole buffer through one shared helper, and turns the bytes
 * into hexadecimal text.
 */
#include "base/MessageDigest.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>

namespace talk_base {
namespace {

// Gives 16 bytes for MD5 and 20 for SHA-1. If OpenSSL reports failure the result is empty, and so
// is the hex text made from it.
std::vector<uint8_t> Digest(const EVP_MD* md, const void* data, size_t length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  if (EVP_Digest(data, length, out, &out_len, md, nullptr) != 1) return {};
  return std::vector<uint8_t>(out, out + out_len);
}

}  // namespace

std::vector<uint8_t> MessageDigest::Md5(const void* data, size_t length) {
  return Digest(EVP_md5(), data, length);
}

std::vector<uint8_t> MessageDigest::Sha1(const void* data, size_t length) {
  return Digest(EVP_sha1(), data, length);
}

std::string MessageDigest::Md5Hex(const std::string& input) {
  return ToHex(Md5(input.data(), input.size()));
}

std::string MessageDigest::Sha1Hex(const std::string& input) {
  return ToHex(Sha1(input.data(), input.size()));
}

std::string MessageDigest::ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half of the byte goes first, so 0xAF becomes "af".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

bool InitializeSSL() { return OPENSSL_init_ssl(0, nullptr) == 1; }

}  // namespace talk_base
