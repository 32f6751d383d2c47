#ifndef QVPLAYER_LANDOMAIN_QVLANPEERTRACER_H_
#define QVPLAYER_LANDOMAIN_QVLANPEERTRACER_H_

#include <memory>
#include <mutex>
#include <string>

#include "base/SocketAddress.h"
#include "QVPlayer/QVPeerTracer.h"

class BelongingsRecord;
class LanAdv_Message;
class QVLanDomain;
class QVLanScanner;

// The LAN domain's tracer: runs a QVLanScanner while started and reports
// every reply from another host as a present peer, once per reply. No LAN
// peer is ever reported gone; consumers decide what silence means.
class QVLanPeerTracer : public QVPeerTracer {
 public:
  static constexpr int kDefaultIntervalMs = 10000;

  QVLanPeerTracer(QVLanDomain* domain, int interval_ms);
  ~QVLanPeerTracer() override;

  bool Init() override;
  // Nothing while a scanner exists. A scanner whose Init fails stays,
  // unstarted, until Stop; when another program holds the reply port, that
  // is reported once, as kScanPortTaken.
  void Start() override;
  void Stop() override;
  void SetInterval(int milliseconds) override;
  // Whether a scanner thread runs.
  bool IsScanning();

  // The record a reply describes, or false for a reply that carries this
  // host's own name (this host's advertiser answering its own scan).
  static bool RecordFromReply(const talk_base::SocketAddress& sender, const LanAdv_Message& reply,
                              const std::string& own_host_name, void* domain,
                              BelongingsRecord* record);

 private:
  enum class ScannerStart { kScanning, kFailed, kReplyPortTaken };
  // Makes and starts the scanner unless one exists.
  ScannerStart StartScanner();
  // On the scanner thread.
  void OnReply(const talk_base::SocketAddress& sender, LanAdv_Message& reply);

  QVLanDomain* const lan_domain_;  // not owned: the domain owns the tracer
  // Guards scanner_ and scanner_started_ between callers of Start and Stop on
  // different threads. Never taken on the scanner thread.
  std::mutex scanner_lock_;
  std::unique_ptr<QVLanScanner> scanner_;
  bool scanner_started_ = false;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANPEERTRACER_H_
