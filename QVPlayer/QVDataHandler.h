#ifndef QVPLAYER_QVDATAHANDLER_H_
#define QVPLAYER_QVDATAHANDLER_H_

// The receiver of data-service events: a sender's completion handler, the
// handler of a ticket, or a listener of the session's data service.
//
//   event      id              data, size                    status
//   kSent      sender handle   none, 0                       0
//   kError     sender handle   none, bytes of the failed write  the stream's error number
//   kReceived  ticket          the payload and its length    0
//   kError     ticket          none, 0                       kStatusNoBuffer or the stream's error
//   kError     0 (listeners)   none, 0                       kStatusStreamFailed, kStatusShortHeader
//
// With kReceived the handler owns `data`, allocated with malloc, and frees
// it with free. Events arrive on the data service's sender and receiver
// threads.
class QVDataHandler {
 public:
  enum Event { kReceived = 2, kSent = 4, kError = 8 };

  static constexpr int kStatusNoBuffer = -1;
  static constexpr int kStatusStreamFailed = -1000;
  static constexpr int kStatusShortHeader = -1002;

  virtual void OnData(int id, int event, void* data, int size, int status) = 0;
  virtual ~QVDataHandler() = default;
};

#endif  // QVPLAYER_QVDATAHANDLER_H_
