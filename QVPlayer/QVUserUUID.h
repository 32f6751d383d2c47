#ifndef QVPLAYER_QVUSERUUID_H_
#define QVPLAYER_QVUSERUUID_H_

#include <cstdint>
#include <string>

// The 16-byte identity of the user running the process: a name-based UUID
// (version 5, SHA-1) over this machine's id and the user's uid, so it stays
// the same across runs and differs between users and machines.
class QVUserUUID {
 public:
  static constexpr int kSize = 16;

  // From /etc/machine-id and getuid(). False, with `out` zeroed, when the
  // machine id cannot be read.
  static bool ForCurrentUser(uint8_t out[kSize]);
  // The UUID for the name "<machine id>:<uid>" in this system's namespace;
  // blanks around the machine id are ignored.
  static void FromMachineAndUid(const std::string& machine_id, unsigned uid, uint8_t out[kSize]);
  // RFC 4122 version 5: SHA-1 over the namespace bytes and the name.
  static void NameBased(const uint8_t name_space[kSize], const std::string& name,
                        uint8_t out[kSize]);
};

#endif  // QVPLAYER_QVUSERUUID_H_
