#ifndef QVPLAYER_BELONGINGSRECORD_H_
#define QVPLAYER_BELONGINGSRECORD_H_

#include <cstdint>
#include <string>

// One peer: a receiver found on the LAN, a client of the same XMPP account,
// or the common description of a group of receivers. Tracers build records,
// the user interface fills in the wanted feature and the login code, the
// player plays them and the broker copies them.
//
// The record owns its two byte buffers, m_UID and m_MAC; set them with
// SetUID and SetMAC, which keep each buffer and its length together. A copy
// gets buffers of its own.
class BelongingsRecord {
 public:
  BelongingsRecord();
  BelongingsRecord(const BelongingsRecord& other);
  BelongingsRecord& operator=(const BelongingsRecord& other);
  ~BelongingsRecord();

  // Replace the buffer with a copy of `length` bytes (none for a null source
  // or a length of 0 or less).
  void SetUID(const unsigned char* bytes, int length);
  void SetMAC(const unsigned char* bytes, int length);

  bool m_bValid = false;
  uint32_t m_SupportedFeatures = 0;  // 1 desktop, 2 camera, 4 push desktop, 8 push camera
  uint32_t m_WantedFeature = 0;
  uint32_t m_FeatureOptions = 511;
  std::string m_Name;
  std::string m_UserName;
  std::string m_Password;  // the peer's login code: never log it
  std::string m_Address;   // IPv4, dotted form
  std::string m_Options;
  int m_Port = 0;
  int m_DeviceType = 0;
  int m_DiscoveringState = 0;  // 1 while the peer is present, 0 once gone
  int m_CommWay = 0;           // 1 LAN, 2 internet domain
  unsigned char* m_UID = nullptr;
  int m_UIDLength = 0;
  unsigned char* m_MAC = nullptr;
  int m_MACLength = 0;
  std::string jid;
  std::string serverType;
  bool xmppSupport = false;
  int xfOptions = 0;
  uint32_t wanIP = 0;
  uint16_t wanAuthPort = 0;
  uint16_t wanVideoPort = 0;
  uint16_t wanAudioPort = 0;
  void* DomainHandle = nullptr;  // the QVLiveDomain the peer is reached through; not owned

 private:
  static void CopyBuffer(const unsigned char* bytes, int length, unsigned char** buffer,
                         int* buffer_length);
};

#endif  // QVPLAYER_BELONGINGSRECORD_H_
