#ifndef QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVJINGLECHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVJINGLECHANNEL_H_

#include <atomic>

#include "QVPlayer/QVStream.h"

namespace qvjingle {
class QVJingleBaseChannel;
}

// The stream a Jingle stream hub hands out for a stream type: every call
// goes to the channel under that type. The adapter holds a reference on
// the channel, so the channel stays whole while a call through the adapter
// runs; once the hub has destroyed the channel (its SignalDestroyed) the
// adapter answers as a closed stream (state closed, results error) and
// never calls the channel again.
//
// Threads: as the channel's; the gone flag is atomic, the slot runs on the
// thread that destroys the channel (the channel manager's worker).
class QVStreamAdapter_QVJingleChannel : public QVStream {
 public:
  // Takes a reference on `channel` (not null).
  explicit QVStreamAdapter_QVJingleChannel(qvjingle::QVJingleBaseChannel* channel);
  ~QVStreamAdapter_QVJingleChannel() override;

  bool channel_gone() const { return gone_.load(); }

  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int* error) override;
  void Close() override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

 private:
  void OnChannelDestroyed();
  // The result of a call on a channel that is gone.
  static talk_base::StreamResult Gone(size_t* count);

  qvjingle::QVJingleBaseChannel* const channel_;
  std::atomic<bool> gone_{false};
};

#endif  // QVPLAYER_JINGLEDOMAIN_QVSTREAMADAPTER_QVJINGLECHANNEL_H_
