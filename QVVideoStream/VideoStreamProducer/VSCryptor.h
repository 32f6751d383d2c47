#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSCRYPTOR_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSCRYPTOR_H_

#include <cstdint>
#include <memory>
#include <string>

// AES in CFB mode with 128-bit feedback over media payloads, under a key given
// as hexadecimal text, with a per-frame IV from the IV library
// (libbrx_crypto.so; see bridges/brx_crypto/brx_crypto.h for how the IV is
// derived).
//
// The IV library is loaded once, at construction, and kept. Nothing changes
// after construction but through SetKey, so one object may serve several
// threads as long as nobody calls SetKey meanwhile.
class VSCryptor {
 public:
  static constexpr int kIVSize = 16;
  static constexpr const char* kIVLibraryFileName = "libbrx_crypto.so";

  // Results of Encrypt and Decrypt besides the length.
  enum Result {
    kNoKey = 0,
    kBadInput = -1,
    kBadOutput = -2,
    kBadKeyLength = -3,
    kKeyScheduleFailed = -4,
  };
  // Result of GetIV when the IV library or its entry point is missing.
  static constexpr int kNoIVLibrary = -1;

  // `keyText` is a NUL-terminated string of hexadecimal digits, or null for no
  // key. The IV library is looked up in the folder of the executable.
  explicit VSCryptor(const char* keyText);
  // The same with the IV library at `ivLibraryPath` (a full path).
  VSCryptor(const char* keyText, const std::string& ivLibraryPath);
  virtual ~VSCryptor();
  VSCryptor(const VSCryptor&) = delete;
  VSCryptor& operator=(const VSCryptor&) = delete;

  // Enciphers `length` bytes from `in` to `out` (which may be `in`), whose
  // room is `outLength` bytes. `iv` is updated to the feedback of the last
  // whole block, so that a message cut at block boundaries can be enciphered
  // in pieces. Returns `length`, or a Result; the output is untouched unless
  // `length` is returned.
  virtual int Encrypt(const unsigned char* in, int length, unsigned char* out, int outLength,
                      unsigned char iv[kIVSize]);
  // The reverse of Encrypt, with the same arguments and results.
  virtual int Decrypt(const unsigned char* in, int length, unsigned char* out, int outLength,
                      unsigned char iv[kIVSize]);
  // Replaces the key by the one in the first `length` characters of the
  // NUL-terminated `keyText` (null: no key). Returns the key bytes.
  virtual const unsigned char* SetKey(const char* keyText, int length);
  // Fills `iv` for the frame with this time stamp and payload length through
  // the IV library. Returns the library's result, or kNoIVLibrary (`iv`
  // untouched) when the library or its entry point was not found.
  virtual int GetIV(unsigned char iv[kIVSize], uint32_t timestamp, uint32_t length);
  // Fills the key bytes from the text, printing what is wrong with it on the
  // standard output. Returns the key bytes.
  virtual const unsigned char* ParseHexKey(const char* keyText, int length);

  const unsigned char* Key() const { return key_.get(); }
  int KeyLength() const { return keyLength_; }
  // Whether the key text was all hexadecimal and the key is 16 or 32 bytes.
  bool HasValidKey() const;
  // Whether the IV library and its entry point were found.
  bool HasIVLibrary() const { return getIV_ != nullptr; }
  // Whether frames can be enciphered as a receiver expects: anything less
  // must keep encryption from starting.
  bool IsUsable() const { return HasValidKey() && HasIVLibrary(); }

  // <folder of the executable>/libbrx_crypto.so, or empty when the folder is
  // unknown.
  static std::string DefaultIVLibraryPath();

 private:
  using GetIVFunction = int (*)(unsigned char*, uint32_t, uint32_t);

  int Cipher(bool encrypt, const unsigned char* in, int length, unsigned char* out,
             int outLength, unsigned char iv[kIVSize]) const;
  void LoadIVLibrary(const std::string& path);

  std::unique_ptr<unsigned char[]> key_;
  int keyLength_ = 0;
  bool keyTextWellFormed_ = false;
  void* ivLibrary_ = nullptr;
  GetIVFunction getIV_ = nullptr;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSCRYPTOR_H_
