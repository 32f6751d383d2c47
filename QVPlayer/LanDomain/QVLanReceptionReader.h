#ifndef QVPLAYER_LANDOMAIN_QVLANRECEPTIONREADER_H_
#define QVPLAYER_LANDOMAIN_QVLANRECEPTIONREADER_H_

#include <atomic>
#include <functional>

#include "base/Thread.h"

class QVAsyncSocket;
class QVLanStream;
class QVStream;

// Serves one connection that the peer reception accepted, on a short-lived
// thread of its own, so that a peer that stays silent holds up nobody else.
// It waits a short while for the peer's first byte and only then hands the
// stream out (on this thread); a peer that sends nothing in time is let go
// without ever reaching the broker.
//
// The reception owns its readers: it closes them (Close, from its own
// caller's thread), which wakes every wait on the stream, and then destroys
// them, which joins. The reader keeps one reference to the stream for its
// whole life.
class QVLanReceptionReader : public talk_base::Thread {
 public:
  static constexpr const char* kThreadName = "QVLanReceptionReader";
  using HandOut = std::function<void(QVStream*)>;

  // `socket` is the stream's own socket; `hand_out` runs on this thread.
  QVLanReceptionReader(QVLanStream* stream, QVAsyncSocket* socket, int first_byte_seconds,
                       HandOut hand_out);
  // Closes the stream unless the reader is done, joins the thread and lets
  // the stream go (a slot that kept it has its own reference).
  ~QVLanReceptionReader() override;

  // Any thread: ends the connection; whatever the reader waits on returns.
  void Close();
  // The reader's work is over and its thread about to end.
  bool finished() const { return finished_.load(); }

  void Run() override;

 private:
  QVLanStream* const stream_;    // one reference held until destruction
  QVAsyncSocket* const socket_;  // the stream's
  const int first_byte_seconds_;
  const HandOut hand_out_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> finished_{false};
};

#endif  // QVPLAYER_LANDOMAIN_QVLANRECEPTIONREADER_H_
