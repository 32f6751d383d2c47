#ifndef BASE_RANDOMIDS_H_
#define BASE_RANDOMIDS_H_

#include <cstdint>
#include <string>

namespace talk_base {

// Random identifiers from the system's cryptographic generator.
class RandomIds {
 public:
  // `length` characters from [A-Za-z0-9+/].
  static std::string CreateRandomString(size_t length);
  static uint32_t CreateRandomId();
  // A random id that is not zero.
  static uint32_t CreateRandomNonZeroId();
};

// Kept for callers that seed at start-up; the generator needs no seed.
bool InitRandom(const char* seed, size_t length);

}  // namespace talk_base

#endif  // BASE_RANDOMIDS_H_
