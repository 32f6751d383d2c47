#ifndef QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVSTREAM_H_
#define QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVSTREAM_H_

#include "QVPlayer/QVStream.h"

// The authentication channel handed to the player: a stream of its own
// (with its own time-outs and count) around a session's control stream.
// It holds a reference on the wrapped stream, so the wrapped stream stays
// whole while the adapter lives even when the session lets it go.
//
// Threads: as the wrapped stream's.
class QVStreamAdapter_QVStream : public QVStream {
 public:
  // Takes a reference on `wrapped` (not null).
  explicit QVStreamAdapter_QVStream(QVStream* wrapped);
  // Gives the reference back.
  ~QVStreamAdapter_QVStream() override;

  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int* error) override;
  void Close() override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error, int seconds,
                                          int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written, int* error,
                                           int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error, int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written, int* error) override;

 private:
  QVStream* const wrapped_;
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVSTREAM_H_
