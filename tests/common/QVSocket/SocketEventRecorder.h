/*
 * Turns the read, write, connect and close signals of a socket into plain counters that a test can
 * compare before and after running the loop.
 */
#ifndef TESTS_COMMON_QVSOCKET_SOCKETEVENTRECORDER_H_
#define TESTS_COMMON_QVSOCKET_SOCKETEVENTRECORDER_H_

#include "base/AsyncSocket.h"
#include "base/sigslot.h"

// Counts the events of one asynchronous socket. The counts are read on the
// thread that runs the manager's loop.
class SocketEventRecorder : public sigslot::has_slots<> {
 public:
  // The sigslot connections end when either side is destroyed, so recorder and socket may go in
  // any order.
  explicit SocketEventRecorder(talk_base::AsyncSocket* socket) {
    socket->SignalReadEvent.connect(this, &SocketEventRecorder::OnRead);
    socket->SignalWriteEvent.connect(this, &SocketEventRecorder::OnWrite);
    socket->SignalConnectEvent.connect(this, &SocketEventRecorder::OnConnect);
    socket->SignalCloseEvent.connect(this, &SocketEventRecorder::OnClose);
  }

  int reads = 0;
  int writes = 0;
  int connects = 0;
  int closes = 0;
  // Holds the error of the latest close only; 0 is also its initial value, so check `closes`
  // first.
  int close_error = 0;

 private:
  void OnRead(talk_base::AsyncSocket*) { ++reads; }
  void OnWrite(talk_base::AsyncSocket*) { ++writes; }
  void OnConnect(talk_base::AsyncSocket*) { ++connects; }
  void OnClose(talk_base::AsyncSocket*, int error) {
    ++closes;
    close_error = error;
  }
};

#endif  // TESTS_COMMON_QVSOCKET_SOCKETEVENTRECORDER_H_
