// The cipher against the openssl command on random payloads.
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSCryptor.h"

namespace {

namespace fs = std::filesystem;

// Compares VSCryptor with the openssl command on random keys, initialisation vectors and payloads.
// Each case enciphers with both and expects equal bytes, then has each side decipher the other's
// output. The command exchanges data through two files in a temporary folder that lives as long as
// one test, and both sides take the key as hex text.
std::vector<uint8_t> RandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(size)), 1);
  return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the command reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VSCryptorOpenSslTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the Xs.
    char pattern[] = "/tmp/vscryptor-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // TearDown runs even when SetUp fails, and folder_ is then still empty.
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The openssl command's output for `input`; `decrypt` selects -d.
  std::vector<uint8_t> OpenSsl(const std::string& cipher, const std::vector<uint8_t>& key,
                               const std::vector<uint8_t>& iv, const std::vector<uint8_t>& input,
                               bool decrypt) {
    const fs::path in = folder_ / "in", out = folder_ / "out";
    WriteFile(in, input);
    // Without this, a command that failed would leave the previous call's output to be read as its
    // own.
    fs::remove(out);
    const std::string command = "openssl enc " + std::string(decrypt ? "-d " : "") + "-" + cipher +
                                " -K " + Hex(key) + " -iv " + Hex(iv) + " -nopad -in " + in.string() +
                                " -out " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(out);
  }

  fs::path folder_;
};

TEST_F(VSCryptorOpenSslTest, AgreesWithTheOpenSslCommand) {
  struct Case {
    const char* cipher;
    size_t keySize;
    size_t payloadSize;
  };
  // None of the sizes is a multiple of the 16-byte block: 4099 is 256 blocks and 3 bytes. CFB
  // needs no padding, so output and input have equal length.
  const Case cases[] = {{"aes-128-cfb", 16, 1000}, {"aes-128-cfb", 16, 1}, {"aes-256-cfb", 32, 4099}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(c.payloadSize));
    const std::vector<uint8_t> key = RandomBytes(c.keySize);
    const std::vector<uint8_t> iv = RandomBytes(16);
    const std::vector<uint8_t> payload = RandomBytes(c.payloadSize);
    VSCryptor cryptor(Hex(key).c_str(), "/nonexistent/libbrx_crypto.so");
    const int size = static_cast<int>(payload.size());

    std::vector<uint8_t> ours(payload.size());
    // The cryptor gets a copy it may change, and the original stays intact for the openssl command
    // and for deciphering, which must start from the same vector.
    std::vector<uint8_t> ivCopy = iv;
    ASSERT_EQ(cryptor.Encrypt(payload.data(), size, ours.data(), size, ivCopy.data()), size);
    const std::vector<uint8_t> theirs = OpenSsl(c.cipher, key, iv, payload, false);
    EXPECT_EQ(ours, theirs);

    // What the openssl command enciphers, we decipher.
    std::vector<uint8_t> back(payload.size());
    ivCopy = iv;
    ASSERT_EQ(cryptor.Decrypt(theirs.data(), size, back.data(), size, ivCopy.data()), size);
    EXPECT_EQ(back, payload);
    EXPECT_EQ(OpenSsl(c.cipher, key, iv, ours, true), payload);
  }
}

}  // namespace
