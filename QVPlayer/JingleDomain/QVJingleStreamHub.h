#ifndef QVPLAYER_JINGLEDOMAIN_QVJINGLESTREAMHUB_H_
#define QVPLAYER_JINGLEDOMAIN_QVJINGLESTREAMHUB_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/MediaEngine.h"
#include "QVPlayer/QVStreamHub.h"
#include "base/sigslot.h"

class QVLiveDomain;
class QVStream;

namespace qvjingle {

class QVJingleBaseChannel;

// The internet domain's stream hub: the channels of one media session,
// handed out as typed QVStreams, and the media engine through which the
// channel manager makes and destroys them. Channel keys: 0 "control",
// 1 video (the RTP video channel or "rvideo", whichever came last),
// 2 sound, 3 "data".
//
// Channels are reference-counted streams: the hub holds one reference on
// each channel it made and gives it up in DestroyChannel, after telling the
// channel's adapters it is gone; an adapter's own reference keeps the
// channel whole until the adapter goes. A channel that a later one
// replaces under its key stays the hub's until the channel manager
// destroys it (its SoundChannel or VideoChannel still uses it).
//
// Threads: create and destroy on the channel manager's worker (destroy
// also on the signalling thread, for a reliable channel whose stream
// ended); GetStream on the player's threads; WaitUntilNoChannels on the
// media session's. Every use of the table holds the hub's lock; no channel
// call is made under it except SetWritable.
class QVJingleStreamHub : public QVStreamHub, public sigslot::has_slots<>, public MediaEngine {
 public:
  static constexpr int kCapabilities = 63;
  enum ChannelKey { kControlKey = 0, kVideoKey = 1, kSoundKey = 2, kDataKey = 3 };

  QVJingleStreamHub(QVLiveDomain* owner, bool sender);
  ~QVJingleStreamHub() override;

  // The channel key of a stream type, or -1.
  static int KeyForStreamType(unsigned type);

  // QVStreamHub.
  void Release() override;
  QVStreamRef GetStream(unsigned type) override;
  void ReturnConnectedStream(QVStream* stream) override;

  int GetRefCount() const { return ref_count_.load(); }
  int AddRef() { return ref_count_.fetch_add(1) + 1; }
  // Deletes the hub when this gives back the last reference.
  void ReleaseRef();

  // Starts the RTP library for the process, and its scheduler when this
  // side receives.
  bool Init(bool sender);
  bool sender() const { return sender_.load(); }

  // MediaEngine.
  bool Init() override { return true; }
  void Terminate() override {}
  int GetCapabilities() override { return kCapabilities; }
  SoundMediaChannel* CreateSoundChannel() override;
  VideoMediaChannel* CreateVideoChannel(SoundMediaChannel* sound_channel) override;
  ControlMediaChannel* CreateControlChannel(const std::string& content_name) override;
  bool SetSender(bool sender) override;
  // Whether this side produces the call's media, once the authentication
  // has agreed the feature: the sender flag of the channels made from now
  // on, and the direction of the sound channel made already (the pictures'
  // reliable channel carries them either way). Any thread but the worker's.
  void SetProducer(bool producer);
  bool SetLocalRenderer(VideoRenderer* renderer) override;
  // JingleChannelOwner: a channel the hub does not hold is left alone.
  void DestroyChannel(QVJingleBaseChannel* channel) override;

  // The channel under a key, or null.
  QVJingleBaseChannel* FindChannel(int key);
  // True once no channel is left, false when `timeout` passed first.
  bool WaitUntilNoChannels(std::chrono::milliseconds timeout);

 private:
  // Stores a new channel under `key`; an earlier one there is kept aside.
  void Store(int key, QVJingleBaseChannel* channel);

  QVLiveDomain* const owner_;
  std::atomic<bool> sender_;
  std::atomic<int> ref_count_{0};
  std::recursive_mutex mutex_;
  std::condition_variable_any emptied_;
  std::map<int, QVJingleBaseChannel*> channels_;
  std::vector<QVJingleBaseChannel*> replaced_;  // held until destroyed
  std::vector<QVStream*> handed_out_;           // adapters; one reference each
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_QVJINGLESTREAMHUB_H_
