/*
 * Exercises VSCryptor in three parts: turning hexadecimal key text into bytes, AES in CFB128 mode
 * both ways, and deriving an IV through a library loaded at run time. The key and cipher tests
 * pass a path where no library exists, so they show that encryption needs only the key and an IV
 * from the caller. Two of the IV tests use the default path and stop at an ASSERT unless the real
 * library loads from there. Encrypt and Decrypt advance the caller's IV in place, so a test that
 * starts a new pass must reset it first.
 */
#include "QVVideoStream/VideoStreamProducer/VSCryptor.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kNoSuchLibrary = "/nonexistent/libbrx_crypto.so";
constexpr const char* kKey128Hex = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char* kKey256Hex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes two digits at a time, "2b" giving 43; a lone last digit is dropped, and std::stoi throws
  // on text that is no number, so pass only well-formed constants.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::vector<uint8_t> KeyBytes(const VSCryptor& cryptor) {
  return std::vector<uint8_t>(cryptor.Key(), cryptor.Key() + cryptor.KeyLength());
}

// Runs `action` and gives what it printed on the standard output.
template <typename Action>
std::string StandardOutputOf(Action action) {
  testing::internal::CaptureStdout();
  action();
  // Pushes text still held in stdio's buffer into the capture before it is read back.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Each case sets one key text and checks four effects together: the message, the length in bytes,
// the validity flag and what Encrypt then returns.
TEST(VSCryptorKeyTest, KeyTextCases) {
  struct Case {
    const char* name;
    std::string text;
    int length;  // -1: the whole text
    std::string printed;
    // In bytes, two digits each: 30 digits give 15.
    int keyLength;
    int encryptResult;  // of a 16-byte payload
    // Not implied by encryptResult: the last two cases still encrypt 16 bytes with a 16-byte key,
    // yet HasValidKey is false because the text was faulty.
    bool validKey;
  };
  const std::string digits64 = kKey256Hex;
  const Case cases[] = {
      {"128-bit key", kKey128Hex, -1, "", 16, 16, true},
      {"256-bit key", digits64, -1, "", 32, 16, true},
      {"30 digits", digits64.substr(0, 30), -1, "The key length must be 30 hexadecimal digits\n", 15, -3,
       false},
      {"48 digits: a multiple of 16 digits but 24 bytes", digits64.substr(0, 48), -1, "", 24, -3, false},
      {"96 digits: 48 bytes, no AES key", digits64 + digits64.substr(0, 32), -1, "", 48, -4, false},
      {"empty text: a key of no bytes", "", -1, "", 0, -4, false},
      {"a letter that is no digit", "2b7e151628aed2a6abf7158809cf4f3g", -1,
       "key must be in hexadecimal notation\nThe key length must be 32 hexadecimal digits\n", 16, 16,
       false},
      {"text beyond the length", digits64, 32, "The key value is too long\n", 16, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built without a key, so that SetKey inside the capture is the only source of the key and its
    // messages.
    VSCryptor cryptor(nullptr, kNoSuchLibrary);
    // Only the last case passes a shorter length, 32 of 64 digits, so SetKey finds text going on
    // after the stated end.
    const int length = c.length < 0 ? static_cast<int>(c.text.size()) : c.length;
    const std::string printed = StandardOutputOf([&] { cryptor.SetKey(c.text.c_str(), length); });
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(cryptor.KeyLength(), c.keyLength);
    EXPECT_EQ(cryptor.HasValidKey(), c.validKey);
    unsigned char in[16] = {1, 2, 3}, out[16] = {}, iv[16] = {};
    EXPECT_EQ(cryptor.Encrypt(in, sizeof(in), out, sizeof(out), iv), c.encryptResult);
  }
}

TEST(VSCryptorKeyTest, DigitsGiveBytesHighNibbleFirstInEitherCase) {
  VSCryptor lower(kKey128Hex, kNoSuchLibrary);
  std::string upperText = kKey128Hex;
  // The cast to unsigned char comes first because std::toupper is undefined for negative values.
  for (char& c : upperText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VSCryptor upper(upperText.c_str(), kNoSuchLibrary);
  EXPECT_EQ(KeyBytes(lower), FromHex(kKey128Hex));
  EXPECT_EQ(KeyBytes(upper), KeyBytes(lower));
  // A character that is no digit is skipped, not taken as a zero nibble.
  VSCryptor skipped("2b-7e", kNoSuchLibrary);
  // Four digits among five characters make two bytes; a zero nibble for the dash would have given
  // 2b 07 first.
  EXPECT_EQ(KeyBytes(skipped), FromHex("2b7e"));
}

// Each case spoils a single argument, so the expected code can come from that argument alone, and
// both directions must report it alike.
TEST(VSCryptorCipherTest, ArgumentErrorsLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    const char* key;
    bool nullIn;
    int length;
    bool nullOut;
    int outLength;
    int expected;
  };
  const Case cases[] = {
      {"no key", nullptr, false, 16, false, 16, VSCryptor::kNoKey},
      {"no input", kKey128Hex, true, 16, false, 16, VSCryptor::kBadInput},
      {"length 0", kKey128Hex, false, 0, false, 16, VSCryptor::kBadInput},
      {"negative length", kKey128Hex, false, -5, false, 16, VSCryptor::kBadInput},
      {"no output", kKey128Hex, false, 16, true, 16, VSCryptor::kBadOutput},
      {"output too small", kKey128Hex, false, 16, false, 15, VSCryptor::kBadOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VSCryptor cryptor(c.key, kNoSuchLibrary);
    unsigned char in[16] = {1, 2, 3};
    for (bool encrypt : {true, false}) {
      unsigned char out[16];
      // A non-zero fill shows up any write, even one that only clears the buffer.
      std::memset(out, 0xAA, sizeof(out));
      unsigned char iv[16] = {};
      unsigned char* outArg = c.nullOut ? nullptr : out;
      const unsigned char* inArg = c.nullIn ? nullptr : in;
      const int result = encrypt ? cryptor.Encrypt(inArg, c.length, outArg, c.outLength, iv)
                                 : cryptor.Decrypt(inArg, c.length, outArg, c.outLength, iv);
      EXPECT_EQ(result, c.expected) << (encrypt ? "Encrypt" : "Decrypt");
      EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, 0xAA));
      // A refused call must not advance the feedback either, or the next call would start from the
      // wrong IV.
      EXPECT_EQ(std::vector<uint8_t>(iv, iv + 16), std::vector<uint8_t>(16, 0));
    }
  }
}

// CFB128-AES128 and CFB128-AES256 from NIST SP 800-38A, F.3.13, F.3.14,
// F.3.17 and F.3.18: the same plaintext and IV under two keys.
constexpr const char* kNistIv = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes, one to a line.
constexpr const char* kNistPlaintext =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";
struct NistVector {
  const char* name;
  const char* key;
  const char* ciphertext;
};
// PiecesAtBlockBoundariesAndInPlace takes entry 0, so the order decides which key it runs with.
const NistVector kNistVectors[] = {
    {"CFB128-AES128", kKey128Hex,
     "3b3fd92eb72dad20333449f8e83cfb4a"
     "c8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4df"
     "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"CFB128-AES256", kKey256Hex,
     "dc7e84bfda79164b7ecd8486985d3860"
     "39ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f9"
     "75a385741ab9cef82031623d55b1e471"},
};

// Checks each vector in one call per direction, with separate input and output buffers.
TEST(VSCryptorCipherTest, NistVectorsBothWays) {
  for (const NistVector& v : kNistVectors) {
    SCOPED_TRACE(v.name);
    VSCryptor cryptor(v.key, kNoSuchLibrary);
    const std::vector<uint8_t> plain = FromHex(kNistPlaintext);
    const std::vector<uint8_t> cipher = FromHex(v.ciphertext);
    const int size = static_cast<int>(plain.size());

    std::vector<uint8_t> out(plain.size());
    std::vector<uint8_t> iv = FromHex(kNistIv);
    ASSERT_EQ(cryptor.Encrypt(plain.data(), size, out.data(), size, iv.data()), size);
    EXPECT_EQ(out, cipher);
    // The feedback of the last block is the last ciphertext block.
    EXPECT_EQ(iv, std::vector<uint8_t>(cipher.end() - 16, cipher.end()));

    // Encrypt left its last ciphertext block here; decrypting from that would garble the first
    // block.
    iv = FromHex(kNistIv);
    ASSERT_EQ(cryptor.Decrypt(cipher.data(), size, out.data(), size, iv.data()), size);
    EXPECT_EQ(out, plain);
  }
}

// Splitting the data must give the same bytes as one call, provided each piece is whole blocks and
// the same IV buffer is handed on from call to call.
TEST(VSCryptorCipherTest, PiecesAtBlockBoundariesAndInPlace) {
  const NistVector& v = kNistVectors[0];
  VSCryptor cryptor(v.key, kNoSuchLibrary);
  std::vector<uint8_t> data = FromHex(kNistPlaintext);
  std::vector<uint8_t> iv = FromHex(kNistIv);
  ASSERT_EQ(cryptor.Encrypt(data.data(), 32, data.data(), 32, iv.data()), 32);
  ASSERT_EQ(cryptor.Encrypt(data.data() + 32, 32, data.data() + 32, 32, iv.data()), 32);
  EXPECT_EQ(data, FromHex(v.ciphertext));

  iv = FromHex(kNistIv);
  // Split 48 + 16 where encryption used 32 + 32, since the cuts need not match. In place, each
  // ciphertext block is overwritten by its plaintext, so the cipher has to keep it until it has
  // served as feedback for the next.
  ASSERT_EQ(cryptor.Decrypt(data.data(), 48, data.data(), 48, iv.data()), 48);
  ASSERT_EQ(cryptor.Decrypt(data.data() + 48, 16, data.data() + 48, 16, iv.data()), 16);
  EXPECT_EQ(data, FromHex(kNistPlaintext));
}

// The IV as a receiver recomputes it from the library's documentation.
std::vector<uint8_t> ExpectedIV(uint32_t timestamp, uint32_t length) {
  // The hashed message is 23 bytes: this 15-byte label without a terminating zero, then both
  // numbers with the low byte first, so 1400 (0x578) becomes 78 05 00 00.
  std::vector<uint8_t> message = {'b', 'r', 'x', '_', 'c', 'r', 'y', 'p', 't', 'o', ' ', 'I', 'V', ' ', '1'};
  for (uint32_t value : {timestamp, length})
    for (int i = 0; i < 4; ++i) message.push_back(static_cast<uint8_t>(value >> (8 * i)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &size, EVP_sha256(), nullptr), 1);
  // The IV is the first half of the 32-byte SHA-256 digest.
  return std::vector<uint8_t>(digest, digest + 16);
}

TEST(VSCryptorIVTest, LibraryBesideTheExecutableGivesTheDocumentedIV) {
  VSCryptor cryptor(kKey128Hex);
  ASSERT_TRUE(cryptor.HasIVLibrary()) << VSCryptor::DefaultIVLibraryPath();
  EXPECT_TRUE(cryptor.IsUsable());
  // {1, 0} and {0, 1} catch swapped arguments, 0x12345678 a wrong byte order, and the largest
  // values any signed or narrowed handling.
  const std::pair<uint32_t, uint32_t> frames[] = {{0, 0}, {1, 0}, {0, 1}, {0x12345678, 1400}, {0xFFFFFFFF, 0xFFFFFFFF}};
  std::vector<std::vector<uint8_t>> seen;
  for (const auto& [timestamp, length] : frames) {
    SCOPED_TRACE(std::to_string(timestamp) + "/" + std::to_string(length));
    std::vector<uint8_t> iv(16, 0);
    EXPECT_EQ(cryptor.GetIV(iv.data(), timestamp, length), 0);
    EXPECT_EQ(iv, ExpectedIV(timestamp, length));
    // No two frames of the list may share an IV, as reuse under one key in CFB reveals how their
    // first blocks differ.
    for (const std::vector<uint8_t>& other : seen) EXPECT_NE(iv, other);
    seen.push_back(iv);
  }
}

// A missing file, a missing entry point and a path that is not absolute must all look the same to
// the caller. The key is good in each case, so only the library can make the cryptor unusable.
TEST(VSCryptorIVTest, WithoutTheLibraryOrItsEntryPointNothingIsUsable) {
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"no library", kNoSuchLibrary},
      {"library without brx_crypto_getIV", BRX_CRYPTO_WITHOUT_SYMBOL},
      {"not a full path", "libbrx_crypto.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VSCryptor cryptor(kKey128Hex, c.path);
    EXPECT_TRUE(cryptor.HasValidKey());
    EXPECT_FALSE(cryptor.HasIVLibrary());
    EXPECT_FALSE(cryptor.IsUsable());
    // The pattern proves that a failing GetIV leaves the buffer as it was.
    std::vector<uint8_t> iv(16, 0x5A);
    EXPECT_EQ(cryptor.GetIV(iv.data(), 7, 100), VSCryptor::kNoIVLibrary);
    EXPECT_EQ(iv, std::vector<uint8_t>(16, 0x5A));
  }
}

TEST(VSCryptorIVTest, UsableNeedsAKeyOfAnAESLength) {
  // No key, no digits, 30 digits (15 bytes), and the 256-bit key without its first 16 digits: 48
  // digits, or 24 bytes.
  const char* const keys[] = {nullptr, "", "2b7e151628aed2a6abf7158809cf4f", kKey256Hex + 16};
  for (const char* key : keys) {
    SCOPED_TRACE(key ? key : "(null)");
    VSCryptor cryptor(key);
    // With the library loaded, the key is the only reason left for IsUsable to be false.
    ASSERT_TRUE(cryptor.HasIVLibrary());
    EXPECT_FALSE(cryptor.IsUsable());
  }
  EXPECT_TRUE(VSCryptor(kKey256Hex).IsUsable());
}

}  // namespace
