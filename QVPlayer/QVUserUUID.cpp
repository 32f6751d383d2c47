/*
 * Derives a user's 16 bytes from the machine id file and the real uid by hashing. ForCurrentUser
 * reads the file and calls FromMachineAndUid, which joins both into one name for NameBased to
 * hash. No state is kept between calls, so equal inputs give equal bytes.
 */
#include "QVPlayer/QVUserUUID.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/MessageDigest.h"

namespace {

// The namespace of this system's user ids: 7c05a81d-3356-4913-8a35-cad38e7eff91.
const uint8_t kUserNamespace[QVUserUUID::kSize] = {0x7c, 0x05, 0xa8, 0x1d, 0x33, 0x56, 0x49, 0x13,
                                                   0x8a, 0x35, 0xca, 0xd3, 0x8e, 0x7e, 0xff, 0x91};

const char kMachineIdPath[] = "/etc/machine-id";

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  // A non-blank character exists by now, so the search from the end finds one too.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool QVUserUUID::ForCurrentUser(uint8_t out[kSize]) {
  std::memset(out, 0, kSize);
  std::ifstream file(kMachineIdPath);
  if (!file) return false;
  const std::string machine_id = Trimmed(
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  if (machine_id.empty()) return false;
  FromMachineAndUid(machine_id, static_cast<unsigned>(getuid()), out);
  return true;
}

void QVUserUUID::FromMachineAndUid(const std::string& machine_id, unsigned uid,
                                   uint8_t out[kSize]) {
  // Trims again for callers that pass an id directly; "ab12\n" and 1000 give the name "ab12:1000".
  NameBased(kUserNamespace, Trimmed(machine_id) + ":" + std::to_string(uid), out);
}

void QVUserUUID::NameBased(const uint8_t name_space[kSize], const std::string& name,
                           uint8_t out[kSize]) {
  std::vector<uint8_t> input(name_space, name_space + kSize);
  input.insert(input.end(), name.begin(), name.end());
  const std::vector<uint8_t> digest = talk_base::MessageDigest::Sha1(input.data(), input.size());
  // SHA-1 yields 20 bytes; the last four are dropped.
  std::memcpy(out, digest.data(), kSize);
  // Only the high four bits change: 0xC7 becomes 0x57.
  out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x50);  // version 5
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
}
