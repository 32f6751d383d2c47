#ifndef QVPLAYER_LANDOMAIN_QVLANHOSTCHANNELS_H_
#define QVPLAYER_LANDOMAIN_QVLANHOSTCHANNELS_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/SocketAddress.h"
#include "base/sigslot.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"

class QVConnectCancel;
class QVStream;

// The host side of one session's set-up: listens on the video and audio
// ports and gives each connection from the authenticated peer the next type
// that its port expects (see QVLanChannelSetup for the order). Everything
// runs on the thread that calls AwaitStreams, which pumps the hub's manager;
// only a cancel comes from another thread, and wakes that wait.
class QVLanHostChannels : public sigslot::has_slots<> {
 public:
  QVLanHostChannels(std::unique_ptr<QVLanStreamHub> hub, unsigned mask, int video_port,
                    int audio_port, const std::string& peer_ip);
  ~QVLanHostChannels() override;
  QVLanHostChannels(const QVLanHostChannels&) = delete;
  QVLanHostChannels& operator=(const QVLanHostChannels&) = delete;

  // Opens the servers; false when one cannot be opened.
  bool StartServers();
  // Waits until every expected stream arrived, at most `wait_ms` in all
  // (streams that arrive do not lengthen it), then closes the servers.
  // Returns the hub when every stream arrived; else destroys it and returns
  // null. Waits only when StartServers succeeded. `cancel`, when given, ends
  // the wait from another thread (cancelled before, there is no wait).
  std::unique_ptr<QVLanStreamHub> AwaitStreams(int wait_ms, QVConnectCancel* cancel = nullptr);

  // The types that the connections at each port get, in arrival order.
  static std::vector<unsigned> VideoPortTypes(unsigned mask);
  static std::vector<unsigned> AudioPortTypes(unsigned mask);

 private:
  // The types still to be handed out at one port.
  class ExpectedTypes {
   public:
    explicit ExpectedTypes(std::vector<unsigned> types) : types_(std::move(types)) {}
    bool Complete() const { return next_ >= types_.size(); }
    // The next type, or 0 (not expected) once all are given out.
    unsigned TakeNext() { return Complete() ? 0 : types_[next_++]; }

   private:
    const std::vector<unsigned> types_;
    size_t next_ = 0;
  };

  void OnStreamAccepted(QVStream* stream, unsigned* type);
  bool Complete() const { return video_types_.Complete() && audio_types_.Complete(); }
  void StopServers();

  std::unique_ptr<QVLanStreamHub> hub_;
  const unsigned mask_;
  const int video_port_;
  const int audio_port_;
  const talk_base::SocketAddress video_address_;
  const talk_base::SocketAddress audio_address_;
  ExpectedTypes video_types_;
  ExpectedTypes audio_types_;
  bool servers_started_ = false;
  // Cleared once every expected stream arrived; pumping thread only.
  bool waiting_ = true;
  // Set by a cancel, on its thread, before it wakes the pumping thread.
  std::atomic<bool> cancelled_{false};
};

#endif  // QVPLAYER_LANDOMAIN_QVLANHOSTCHANNELS_H_
