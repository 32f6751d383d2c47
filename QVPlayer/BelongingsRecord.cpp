/*
 * Gives each peer record byte buffers of its own. Copy construction and assignment share one path,
 * which assigns the plain members and sends the UID and MAC bytes through CopyBuffer, the one
 * place that allocates and replaces them. The destructor frees whatever the last replacement left.
 */
#include "QVPlayer/BelongingsRecord.h"

#include <cstring>

BelongingsRecord::BelongingsRecord() = default;

// The member initialisers have already set both buffers to null, so the assignment finds nothing
// old to free.
BelongingsRecord::BelongingsRecord(const BelongingsRecord& other) { *this = other; }

// The members are listed by hand: a new field that is not added here keeps its old value in the
// target.
BelongingsRecord& BelongingsRecord::operator=(const BelongingsRecord& other) {
  if (this == &other) return *this;
  m_bValid = other.m_bValid;
  m_SupportedFeatures = other.m_SupportedFeatures;
  m_WantedFeature = other.m_WantedFeature;
  m_FeatureOptions = other.m_FeatureOptions;
  m_Name = other.m_Name;
  m_UserName = other.m_UserName;
  m_Password = other.m_Password;
  m_Address = other.m_Address;
  m_Options = other.m_Options;
  m_Port = other.m_Port;
  m_DeviceType = other.m_DeviceType;
  m_DiscoveringState = other.m_DiscoveringState;
  m_CommWay = other.m_CommWay;
  SetUID(other.m_UID, other.m_UIDLength);
  SetMAC(other.m_MAC, other.m_MACLength);
  jid = other.jid;
  serverType = other.serverType;
  xmppSupport = other.xmppSupport;
  xfOptions = other.xfOptions;
  wanIP = other.wanIP;
  wanAuthPort = other.wanAuthPort;
  wanVideoPort = other.wanVideoPort;
  wanAudioPort = other.wanAudioPort;
  DomainHandle = other.DomainHandle;
  return *this;
}

BelongingsRecord::~BelongingsRecord() {
  delete[] m_UID;
  delete[] m_MAC;
}

void BelongingsRecord::SetUID(const unsigned char* bytes, int length) {
  CopyBuffer(bytes, length, &m_UID, &m_UIDLength);
}

void BelongingsRecord::SetMAC(const unsigned char* bytes, int length) {
  CopyBuffer(bytes, length, &m_MAC, &m_MACLength);
}

void BelongingsRecord::CopyBuffer(const unsigned char* bytes, int length, unsigned char** buffer,
                                  int* buffer_length) {
  // The copy is made before the old buffer goes, so a source that is the
  // record's own buffer stays readable.
  unsigned char* copy = nullptr;
  // SetUID(nullptr, 6) skips this block, so the buffer ends null and the length 0, not 6.
  if (bytes && length > 0) {
    copy = new unsigned char[length];
    std::memcpy(copy, bytes, length);
  }
  delete[] *buffer;
  *buffer = copy;
  *buffer_length = copy ? length : 0;
}
