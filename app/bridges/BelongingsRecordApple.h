#ifndef APP_BRIDGES_BELONGINGSRECORDAPPLE_H_
#define APP_BRIDGES_BELONGINGSRECORDAPPLE_H_

#include "QVPlayer/BelongingsRecord.h"

// The interface's peer: owns one core record. Its plain fields are read and
// written through GetBelongingsRecord (texts are UTF-8 on both sides); the
// byte buffers go through the setters here, which copy as many bytes as
// the length set before them says.
class BelongingsRecordApple {
 public:
  BelongingsRecordApple() = default;

  // This record becomes a copy of the other's.
  void Copy(const BelongingsRecordApple& other) { record_ = other.record_; }
  // A name, an address and a port.
  bool Validate() const;
  BelongingsRecord& GetBelongingsRecord() { return record_; }
  const BelongingsRecord& GetBelongingsRecord() const { return record_; }

  // The length the next SetUID copies; a new record's is 0.
  void SetUIDLength(int length) { uid_length_ = length; }
  void SetUID(const unsigned char* bytes) { record_.SetUID(bytes, uid_length_); }
  void SetMACLength(int length) { mac_length_ = length; }
  void SetMAC(const unsigned char* bytes) { record_.SetMAC(bytes, mac_length_); }

 private:
  BelongingsRecord record_;
  int uid_length_ = 0;
  int mac_length_ = 0;
};

#endif  // APP_BRIDGES_BELONGINGSRECORDAPPLE_H_
