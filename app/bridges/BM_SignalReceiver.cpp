/*
 * Forwards peer reports to the notification centre. OnPeer flattens the record into a map with
 * ScanReport and posts it on the calling thread, so observers have finished when OnPeer returns.
 * Map keys are the record's field names, except for the status code and the domain handle.
 */
#include "app/bridges/BM_SignalReceiver.h"

#include <exception>

#include "QVPlayer/BelongingsRecord.h"
#include "base/LogMessage.h"
#include "common/NotificationManager.h"

void BM_SignalReceiver::OnPeer(QVLiveDomain* domain, int code, BelongingsRecord& peer) {
  QVObjMap report = ScanReport(domain, code, peer);
  // The tracer's thread must not unwind through the discovery loop.
  try {
    center_->PostNotification(kScanStatusNotification, report);
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << "Scan report failed: " << e.what();
  }
}

QVObjMap BM_SignalReceiver::ScanReport(QVLiveDomain* domain, int code,
                                       const BelongingsRecord& peer) {
  QVObjMap m;
  // Braces fix the integer type stored and stop the build if the source ever becomes too wide for
  // it.
  m["Status"] = QVObj(int32_t{code});
  m["m_bValid"] = QVObj(peer.m_bValid);
  m["m_SupportedFeatures"] = QVObj(uint32_t{peer.m_SupportedFeatures});
  // A constant, not read from the peer.
  m["m_WantedFeature"] = QVObj(int32_t{1});
  m["m_Name"] = QVObj(peer.m_Name);
  m["m_Password"] = QVObj(peer.m_Password);
  m["m_Address"] = QVObj(peer.m_Address);
  m["m_Options"] = QVObj(peer.m_Options);
  m["m_Port"] = QVObj(int32_t{peer.m_Port});
  m["m_DeviceType"] = QVObj(int32_t{peer.m_DeviceType});
  m["m_DiscoveringState"] = QVObj(int32_t{peer.m_DiscoveringState});
  m["m_CommWay"] = QVObj(int32_t{peer.m_CommWay});
  // Only the address is stored, so an observer that needs the bytes later must copy them during
  // delivery, using the length stored beside it.
  m["m_UID"] = QVObj(static_cast<void*>(peer.m_UID));
  m["m_UIDLength"] = QVObj(int32_t{peer.m_UIDLength});
  m["m_MAC"] = QVObj(static_cast<void*>(peer.m_MAC));
  m["m_MACLength"] = QVObj(int32_t{peer.m_MACLength});
  m["jid"] = QVObj(peer.jid);
  m["serverType"] = QVObj(peer.serverType);
  m["xmppSupport"] = QVObj(peer.xmppSupport);
  m["xfOptions"] = QVObj(int32_t{peer.xfOptions});
  m["wanIP"] = QVObj(uint32_t{peer.wanIP});
  m["wanAuthPort"] = QVObj(int32_t{peer.wanAuthPort});
  m["wanVideoPort"] = QVObj(int32_t{peer.wanVideoPort});
  m["wanAudioPort"] = QVObj(int32_t{peer.wanAudioPort});
  // The domain travels as an untyped handle, the form that BelongingsManagerApple::ScanDomain and
  // StopScanDomain cast back.
  m["DomainHandle"] = QVObj(static_cast<void*>(domain));
  return m;
}
