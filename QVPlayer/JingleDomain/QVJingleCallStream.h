#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLECALLSTREAM_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLECALLSTREAM_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "QVPlayer/JingleDomain/QVStreamAdapter_QVStream.h"

class QVJinglePeerService;

// The channel of one outgoing call that the domain hands out: the call's
// control stream, as QVStreamAdapter_QVStream wraps it, with the call it
// belongs to. Its control channel closes only with the call, so ending the
// call is what wakes a read or write blocked on the stream: EndCall does
// that, from any thread and without waiting. A command's channel ends its
// call when it is closed (the call carried that command alone); a play's
// authentication channel leaves the call to the play, whose channels
// follow on it.
//
// Threads: as the wrapped stream's; EndCall and Close from any thread.
class QVJingleCallStream : public QVStreamAdapter_QVStream {
 public:
  enum class OnClose { kKeepCall, kEndCall };

  // Takes a reference on `control` (not null).
  QVJingleCallStream(QVStream* control, std::weak_ptr<QVJinglePeerService> service, uint32_t call_id,
                     OnClose on_close);

  void Close() override;
  // Asks the service to end the call, once; the call's end reaches the
  // stream shortly after, on the signalling thread.
  void EndCall();

 private:
  const std::weak_ptr<QVJinglePeerService> service_;
  const uint32_t call_id_;
  const OnClose on_close_;
  std::atomic<bool> call_ended_{false};
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLECALLSTREAM_H_
