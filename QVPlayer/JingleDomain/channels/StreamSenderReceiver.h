#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_STREAMSENDERRECEIVER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_STREAMSENDERRECEIVER_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/MessageHandler.h"
#include "base/StreamInterface.h"
#include "base/Thread.h"
#include "base/sigslot.h"

namespace qvjingle {

class QVJingleDataChannel;

// The pump of one reliable channel: its own thread writes the channel's
// queued buffers into the pseudo-TCP stream and receives the stream's
// events; readers either take bytes on demand (pull mode, blocking in Read)
// or have them pushed to the channel as they arrive (push mode).
//
// Threads: made, attached and detached on the signalling thread (Attach
// and Detach may also come from the thread that destroys the channel); the
// write pump, the stream events, SignalOpen and the read signal run on the
// pump's own thread; Read runs on the readers' threads, one at a time. A
// close of the stream is handed to the channel (PostStreamClosed), which
// handles it on its notify thread. Stop (the thread's) before the channel
// goes.
class StreamSenderReceiver : public talk_base::Thread,
                             public talk_base::MessageHandler,
                             public sigslot::has_slots<> {
 public:
  enum MessageId { kMsgPump = 0, kMsgStreamClosed = 1 };
  // Most bytes one take from the stream moves.
  static constexpr size_t kReadChunk = 262144;
  // How long a blocked read waits for bytes when none come.
  static constexpr int kSilenceMs = 5000;

  // Starts the thread at once, in pull mode.
  explicit StreamSenderReceiver(QVJingleDataChannel* channel);
  ~StreamSenderReceiver() override;

  // Starts serving `stream` (events connected, write pump started).
  void Attach(talk_base::StreamInterface* stream);
  // Lets the stream go: closed, blocked readers woken.
  void Detach();

  void SetPullMode(bool pull);
  bool pull_mode();
  bool closed();
  // For tests: the silence after which a blocked read gives up.
  void set_silence_ms(int ms);

  // Blocks until `length` bytes arrived, the stream closed, or no byte came
  // for the silence bound; returns the bytes taken (never dropping any it
  // took), -1 when the stream failed before any came. In push mode one take
  // without waiting.
  int Read(char* buffer, size_t length);

  // Emitted when the stream opens.
  sigslot::signal0<> SignalOpen;
  // Push mode with a listener: bytes are there to be taken.
  sigslot::signal1<talk_base::StreamInterface*> SignalRead;

  void OnMessage(talk_base::Message* msg) override;

 private:
  void OnChannelMessage(talk_base::StreamInterface* stream, int events, int error);
  void PumpWrites();
  void HandleReadable(talk_base::StreamInterface* stream);
  void WakeReaders();
  talk_base::StreamInterface* AttachedStream();

  QVJingleDataChannel* const channel_;

  // Guards the fields below; readers wait on readable_.
  std::mutex mutex_;
  std::condition_variable readable_;
  talk_base::StreamInterface* stream_ = nullptr;
  bool attached_ = false;
  bool closed_ = false;
  bool pull_ = true;
  uint64_t wake_count_ = 0;
  int silence_ms_ = kSilenceMs;

  std::mutex read_lock_;  // one reader at a time

  // Pump thread only.
  std::vector<char> writing_;
  size_t write_offset_ = 0;
  std::vector<char> read_buffer_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_STREAMSENDERRECEIVER_H_
