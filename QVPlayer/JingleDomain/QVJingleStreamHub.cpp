/*
 * Keeps a call's channels under a few integer keys and hands them out as streams wrapped in
 * adapters. The Create methods file a new channel through Store, GetStream maps a stream type to a
 * key and wraps what it finds, and DestroyChannel takes a channel out, signals its adapters and
 * drops the hub's reference. mutex_ guards channels_, replaced_ and handed_out_; SignalDestroyed
 * is raised only after it is released. The hub holds a reference to each stored channel and each
 * adapter until it drops them.
 */
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"

#include <algorithm>

#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleMultiChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleRVideoChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleSoundChannel.h"
#include "QVPlayer/JingleDomain/channels/QVJingleVideoChannel.h"
#include "QVPlayer/JingleDomain/QVStreamAdapter_QVJingleChannel.h"
#include "QVPlayer/JingleDomain/channels/RtpLibrary.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVStreamType.h"
#include "base/LogMessage.h"

namespace qvjingle {

namespace {
constexpr int kControlValue = 100;
constexpr int kRVideoValue = 1;
constexpr int kDataValue = 1;
}  // namespace

QVJingleStreamHub::QVJingleStreamHub(QVLiveDomain* owner, bool sender)
    : owner_(owner), sender_(sender) {
  SetOwner(owner);
}

QVJingleStreamHub::~QVJingleStreamHub() {
  std::vector<QVStream*> adapters;
  std::vector<QVJingleBaseChannel*> channels;
  {
    // The lists are emptied under the lock and released after it. A call back into DestroyChannel
    // meanwhile finds nothing, so no reference is dropped twice.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    adapters.swap(handed_out_);
    for (auto& entry : channels_) channels.push_back(entry.second);
    channels.insert(channels.end(), replaced_.begin(), replaced_.end());
    channels_.clear();
    replaced_.clear();
  }
  // Adapters go before the channels they wrap.
  for (QVStream* adapter : adapters) DropStream(adapter);
  // The channel manager destroys the channels before the hub goes; what is
  // left is given up, not leaked.
  for (QVJingleBaseChannel* channel : channels) {
    channel->SetWritable(false);
    channel->SignalDestroyed();
    DropStream(channel);
  }
}

// Types 4, 2048 and 4096 share the control channel. No type leads to kDataKey, so GetStream cannot
// give out the data channel. The values are matched whole, not as bits: 6, which is 2 and 4
// together, gives -1.
int QVJingleStreamHub::KeyForStreamType(unsigned type) {
  switch (type) {
    case 2:  // audio
      return kSoundKey;
    case 4:  // control
    case 2048:
    case 4096:
      return kControlKey;
    case 128:  // the first video sub-stream
      return kVideoKey;
    default:
      return -1;
  }
}

void QVJingleStreamHub::Release() {
  // A hub made before the domain's Init has nobody to go back to.
  if (owner_) owner_->ReleaseStreamHub(this);
}

QVStreamRef QVJingleStreamHub::GetStream(unsigned type) {
  const int key = KeyForStreamType(type);
  if (key < 0) return QVStreamRef();
  // Held until the adapter is made, so DestroyChannel cannot take the channel out between the
  // lookup and the wrapping.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = channels_.find(key);
  if (found == channels_.end()) return QVStreamRef();
  QVStream* adapter = HoldStream(new QVStreamAdapter_QVJingleChannel(found->second));
  // Each call makes a new adapter, even for the same type. The hub's own reference to it lasts
  // until the hub's destructor, whatever the caller does with the returned one.
  handed_out_.push_back(adapter);
  return QVStreamRef(adapter);
}

void QVJingleStreamHub::ReturnConnectedStream(QVStream* /*stream*/) {}

void QVJingleStreamHub::ReleaseRef() {
  // fetch_sub returns the count from before the subtraction, so 1 means this was the last
  // reference.
  if (ref_count_.fetch_sub(1) == 1) delete this;
}

bool QVJingleStreamHub::Init(bool sender) {
  sender_ = sender;
  if (sender) {
    RtpLibrary::Init();
  } else {
    RtpLibrary::StartScheduler();
  }
  return true;
}

// Sets the direction for channels made later; existing ones are not turned, which SetProducer does
// for sound.
bool QVJingleStreamHub::SetSender(bool sender) {
  sender_ = sender;
  return true;
}

void QVJingleStreamHub::SetProducer(bool producer) {
  sender_ = producer;
  // This reference keeps the channel alive once the lock is released, even if DestroyChannel drops
  // the hub's own in the meantime. It stays empty when there is no sound channel, and the cast
  // below then gives null.
  QVStreamRef sound;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = channels_.find(kSoundKey);
    if (found != channels_.end()) sound = QVStreamRef(found->second);
  }
  // Turned outside the lock: the turn waits for the channel's readers and
  // writers, who may be asking the hub for a stream meanwhile.
  if (auto* channel = dynamic_cast<QVJingleSoundChannel*>(sound.get())) {
    if (!channel->SetSender(producer))
      LOG(LS_ERROR) << "QVJingleStreamHub: the sound channel could not turn to "
                    << (producer ? "sending" : "receiving");
  }
}

bool QVJingleStreamHub::SetLocalRenderer(VideoRenderer* /*renderer*/) { return true; }

void QVJingleStreamHub::Store(int key, QVJingleBaseChannel* channel) {
  HoldStream(channel);
  channel->SetWritable(true);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = channels_.find(key);
  // The earlier channel under this key is set aside, not ended: it keeps the hub's reference and
  // stays writable until DestroyChannel is called for it or the hub goes.
  if (found != channels_.end()) replaced_.push_back(found->second);
  channels_[key] = channel;
}

SoundMediaChannel* QVJingleStreamHub::CreateSoundChannel() {
  auto* channel = new QVJingleSoundChannel(sender_);
  Store(kSoundKey, channel);
  return channel;
}

VideoMediaChannel* QVJingleStreamHub::CreateVideoChannel(SoundMediaChannel* /*sound_channel*/) {
  auto* channel = new QVJingleVideoChannel(sender_);
  Store(kVideoKey, channel);
  return channel;
}

// The content name chooses both the class and the key. "rvideo" is filed under the video key, so
// stream type 128 gets whichever of the two video kinds was created last. Any other name gives
// null and stores nothing.
ControlMediaChannel* QVJingleStreamHub::CreateControlChannel(const std::string& content_name) {
  if (content_name == "control") {
    auto* channel = new QVJingleDataChannel(content_name, kControlValue, this);
    Store(kControlKey, channel);
    return channel;
  }
  if (content_name == "rvideo") {
    auto* channel = new QVJingleRVideoChannel(content_name, kRVideoValue, this, sender_);
    Store(kVideoKey, channel);
    return channel;
  }
  if (content_name == "data") {
    auto* channel = new QVJingleMultiChannel(content_name, kDataValue, this);
    Store(kDataKey, channel);
    return channel;
  }
  return nullptr;
}

void QVJingleStreamHub::DestroyChannel(QVJingleBaseChannel* channel) {
  LOG(LS_INFO) << " QVJingleStreamHub try DestroyChannel  " << static_cast<const void*>(channel);
  // What to log is gathered under the hub's lock and logged after it: the
  // log takes a lock of its own, which is never to be taken under ours.
  int key = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& entry : channels_)
      if (entry.second == channel) key = entry.first;  // the highest key wins
    auto replaced = std::find(replaced_.begin(), replaced_.end(), channel);
    // An unknown or already removed channel ends here, before the pointer is followed; up to this
    // point only its address has been compared.
    if (key < 0 && replaced == replaced_.end()) return;
    if (key >= 0) {
      channels_.erase(key);
    } else {
      // A set-aside channel is removed without touching the one now under its former key, and the
      // last log line shows -1 for it.
      replaced_.erase(replaced);
    }
    channel->SetWritable(false);
    // Only channels_ counts for the waiters; channels still in replaced_ do not hold them back.
    if (channels_.empty()) emptied_.notify_all();
  }
  if (key >= 0) {
    LOG(LS_INFO) << " QVJingleStreamHub DestroyChannel  " << key;
  }
  LOG(LS_INFO) << "QVJingleStreamHub deleted channel  " << key;
  // Adapters let go of the channel; it ends with the last reference.
  channel->SignalDestroyed();
  DropStream(channel);
}

// No reference is added for the caller, so the pointer is good only while something else keeps the
// channel alive.
QVJingleBaseChannel* QVJingleStreamHub::FindChannel(int key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = channels_.find(key);
  return found == channels_.end() ? nullptr : found->second;
}

// The wait unlocks the recursive mutex once. A caller already holding it would keep DestroyChannel
// out and wait for the full timeout. Returns true at once if there are no channels, and after a
// timeout the result is whether channels_ is empty by then.
bool QVJingleStreamHub::WaitUntilNoChannels(std::chrono::milliseconds timeout) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  return emptied_.wait_for(lock, timeout, [this] { return channels_.empty(); });
}

}  // namespace qvjingle
