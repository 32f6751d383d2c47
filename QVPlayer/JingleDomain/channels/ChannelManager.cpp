/*
 * Creates and destroys sound, video and control channels by running the work on the worker thread,
 * whatever thread asks. Each public request fills a parameter object on its own stack and Sends
 * it; OnMessage passes it to the matching _w method, which does the work under the lock, and any
 * result travels back in the same object. The three channel lists are the shared state: creation
 * adds to them, and destruction deletes only what it finds there. Init must succeed before any
 * channel can be made, and Terminate empties the lists before it ends the engine.
 */
#include "QVPlayer/JingleDomain/channels/ChannelManager.h"

#include <algorithm>

#include "QVPlayer/JingleDomain/channels/ControlChannel.h"
#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/MediaEngine.h"
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoChannel.h"
#include "base/MessageData.h"
#include "base/ScopedCurrentThread.h"
#include "base/Thread.h"
#include "QVPlayer/JingleDomain/session/BaseSession.h"

namespace qvjingle {

// One request's parameters and result; it lives on the requester's stack
// for the length of its Send.
struct CreationParams : public talk_base::MessageData {
  cricket::BaseSession* session = nullptr;
  std::string content_name;
  std::string channel_name;  // of a control channel
  bool rtcp = false;
  // May be null, for pictures made without a sound channel.
  SoundChannel* sound_channel = nullptr;
  // Null selects the manager's own engine.
  MediaEngine* engine = nullptr;
  SoundChannel* sound_result = nullptr;
  VideoChannel* video_result = nullptr;
  ControlChannel* control_result = nullptr;
};

// The result stays false unless the worker sets it, so a request that was not handled reads as a
// refusal.
struct LocalRenderer : public talk_base::MessageData {
  VideoRenderer* renderer = nullptr;
  bool result = false;
};

// Carries only the pointer and does not own the channel. OnMessage casts by message id, so the T
// used there must match the one in the request.
template <class T>
struct ChannelToDestroy : public talk_base::MessageData {
  explicit ChannelToDestroy(T* c) : channel(c) {}
  T* channel;
};

// The thread that constructs the manager is remembered as its main thread.
ChannelManager::ChannelManager(MediaEngine* engine, talk_base::Thread* worker_thread)
    : engine_(engine), main_thread_(talk_base::Thread::Current()), worker_thread_(worker_thread) {}

// Terminate comes first because its destroy requests still need the worker; only then are messages
// left for this handler dropped from both threads.
ChannelManager::~ChannelManager() {
  if (initialized_) Terminate();
  if (main_thread_) main_thread_->Clear(this);
  if (worker_thread_) worker_thread_->Clear(this);
}

// Returns true only for the call that does the initialising: a second call gives false although
// the manager is ready. The worker must already be started. If it is not, or the engine refuses,
// nothing changes and Init can be tried again.
bool ChannelManager::Init() {
  if (initialized_) return false;
  if (worker_thread_ && worker_thread_->started() && engine_->Init()) {
    initialized_ = true;
    if (local_renderer_) {
      // A renderer set before Init was only stored. It is cleared and set again now that
      // initialized_ is true, so that it reaches the engine. If the engine refuses it,
      // local_renderer_ stays null while Init still succeeds.
      VideoRenderer* renderer = local_renderer_;
      local_renderer_ = nullptr;
      SetLocalRenderer(renderer);
    }
  }
  return initialized_;
}

// Video channels go first because they were built with a pointer to a sound channel. Each loop
// ends because every destroy request takes the last entry off its list. That needs initialized_ to
// stay true until the end: were it cleared earlier, the requests would return at once and the
// loops would never finish.
void ChannelManager::Terminate() {
  if (!initialized_) return;
  // The lock is not held across a Send: the worker takes it.
  while (VideoChannel* last = LastOf(video_channels_)) DestroyVideoChannel(last);
  while (SoundChannel* last = LastOf(sound_channels_)) DestroySoundChannel(last);
  while (ControlChannel* last = LastOf(control_channels_)) DestroyControlChannel(last);
  // The engine ends only after the channels, which were built from media channels and engines they
  // give back on destruction.
  engine_->Terminate();
  initialized_ = false;
}

// Holds the lock only for the look at the list and returns null when it is empty, which stops the
// loops in Terminate.
template <class T>
T* ChannelManager::LastOf(const std::vector<T*>& channels) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return channels.empty() ? nullptr : channels.back();
}

bool ChannelManager::CanRequest() const { return worker_thread_ != nullptr && initialized_; }

SoundChannel* ChannelManager::CreateSoundChannel(cricket::BaseSession* session,
                                                 const std::string& content_name, bool rtcp,
                                                 MediaEngine* engine) {
  if (!CanRequest()) return nullptr;
  // The parameters can live on the stack because Send returns only after the worker has handled
  // them. Null comes back when the manager is not initialised or the engine made no media channel.
  CreationParams params;
  params.session = session;
  params.content_name = content_name;
  params.rtcp = rtcp;
  params.engine = engine;
  worker_thread_->Send(this, MSG_CREATEVOICECHANNEL, &params);
  return params.sound_result;
}

VideoChannel* ChannelManager::CreateVideoChannel(cricket::BaseSession* session,
                                                 const std::string& content_name, bool rtcp,
                                                 SoundChannel* sound_channel, MediaEngine* engine) {
  if (!CanRequest()) return nullptr;
  CreationParams params;
  params.session = session;
  params.content_name = content_name;
  params.rtcp = rtcp;
  // Passed as a plain pointer, so the sound channel has to outlive the video channel made with it.
  params.sound_channel = sound_channel;
  params.engine = engine;
  worker_thread_->Send(this, MSG_CREATEVIDEOCHANNEL, &params);
  return params.video_result;
}

ControlChannel* ChannelManager::CreateControlChannel(cricket::BaseSession* session,
                                                     const std::string& content_name,
                                                     MediaEngine* engine,
                                                     const std::string& channel_name) {
  if (!CanRequest()) return nullptr;
  CreationParams params;
  params.session = session;
  params.content_name = content_name;
  // An empty channel name falls back to the content name: content "control" with no channel name
  // gives a channel named "control".
  params.channel_name = channel_name.empty() ? content_name : channel_name;
  params.engine = engine;
  worker_thread_->Send(this, MSG_CREATECONTROLCHANNEL, &params);
  return params.control_result;
}

// A null channel, or a manager that is not initialised, makes this a no-op. Otherwise the channel
// has been deleted when the call returns, and the caller's pointer must not be used again. The
// sound and video versions work alike.
void ChannelManager::DestroyControlChannel(ControlChannel* channel) {
  if (channel == nullptr || !CanRequest()) return;
  ChannelToDestroy<ControlChannel> data(channel);
  worker_thread_->Send(this, MSG_DESTROYCONTROLCHANNEL, &data);
}

void ChannelManager::DestroySoundChannel(SoundChannel* channel) {
  if (channel == nullptr || !CanRequest()) return;
  ChannelToDestroy<SoundChannel> data(channel);
  worker_thread_->Send(this, MSG_DESTROYVOICECHANNEL, &data);
}

void ChannelManager::DestroyVideoChannel(VideoChannel* channel) {
  if (channel == nullptr || !CanRequest()) return;
  ChannelToDestroy<VideoChannel> data(channel);
  worker_thread_->Send(this, MSG_DESTROYVIDEOCHANNEL, &data);
}

// Before Init the renderer is only stored and the answer is true. Afterwards the engine is asked
// first, and the renderer is remembered only if it accepts, so a refusal leaves the earlier one in
// place.
bool ChannelManager::SetLocalRenderer(VideoRenderer* renderer) {
  if (initialized_) {
    if (worker_thread_ == nullptr) return false;
    LocalRenderer data;
    data.renderer = renderer;
    worker_thread_->Send(this, MSG_SETLOCALRENDERER, &data);
    if (!data.result) return false;
  }
  local_renderer_ = renderer;
  return true;
}

// The counts take the lock because the worker may be changing the lists at the same moment.
size_t ChannelManager::sound_channel_count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sound_channels_.size();
}

size_t ChannelManager::control_channel_count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return control_channels_.size();
}

size_t ChannelManager::video_channel_count() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return video_channels_.size();
}

SoundChannel* ChannelManager::CreateSoundChannel_w(cricket::BaseSession* session,
                                                   const std::string& content_name, bool rtcp,
                                                   MediaEngine* engine) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A request may bring its own engine. The channel is given this same maker, so the media channel
  // can go back to the engine that made it and not to the manager's own.
  MediaEngine* maker = engine ? engine : engine_.get();
  SoundMediaChannel* media_channel = maker->CreateSoundChannel();
  // Nothing has been listed yet, so a refusal by the engine leaves no trace.
  if (media_channel == nullptr) return nullptr;
  talk_base::ScopedCurrentThread current(worker_thread_);
  auto* channel = new SoundChannel(worker_thread_, maker, media_channel, session, content_name, rtcp);
  sound_channels_.push_back(channel);
  return channel;
}

VideoChannel* ChannelManager::CreateVideoChannel_w(cricket::BaseSession* session,
                                                   const std::string& content_name, bool rtcp,
                                                   SoundChannel* sound_channel,
                                                   MediaEngine* engine) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  MediaEngine* maker = engine ? engine : engine_.get();
  // The engine is handed the media channel inside the sound channel, or null when the pictures
  // have no sound channel.
  VideoMediaChannel* media_channel =
      maker->CreateVideoChannel(sound_channel ? sound_channel->sound_media_channel() : nullptr);
  if (media_channel == nullptr) return nullptr;
  talk_base::ScopedCurrentThread current(worker_thread_);
  auto* channel = new VideoChannel(worker_thread_, maker, media_channel, session, content_name,
                                   rtcp, sound_channel);
  video_channels_.push_back(channel);
  return channel;
}

ControlChannel* ChannelManager::CreateControlChannel_w(cricket::BaseSession* session,
                                                       const std::string& content_name,
                                                       const std::string& channel_name,
                                                       MediaEngine* engine) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  MediaEngine* maker = engine ? engine : engine_.get();
  ControlMediaChannel* media_channel = maker->CreateControlChannel(channel_name);
  if (media_channel == nullptr) return nullptr;
  talk_base::Thread* signaling_thread = session->signaling_thread();
  // This method runs on the worker, but the control channel belongs to the session's signalling
  // thread. That thread is therefore both the one in scope during construction and the one passed
  // to the constructor.
  talk_base::ScopedCurrentThread current(signaling_thread);
  auto* channel =
      new ControlChannel(signaling_thread, media_channel, session, content_name, channel_name, maker);
  control_channels_.push_back(channel);
  return channel;
}

void ChannelManager::DestroyControlChannel_w(ControlChannel* channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find(control_channels_.begin(), control_channels_.end(), channel);
  // Only the pointer's value is compared, so a channel that is no longer listed is ignored without
  // being touched, and a repeated request deletes nothing.
  if (it == control_channels_.end()) return;
  control_channels_.erase(it);
  // The media channel finishes its transport work while the control channel around it is still
  // whole; after the delete it would be too late. The pointer may be null.
  if (ControlMediaChannel* media_channel = channel->media_channel())
    media_channel->FinishTransportWork();
  delete channel;
}

void ChannelManager::DestroySoundChannel_w(SoundChannel* channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find(sound_channels_.begin(), sound_channels_.end(), channel);
  if (it == sound_channels_.end()) return;
  // Taken off the list before the delete, so the list never holds a dead pointer.
  sound_channels_.erase(it);
  delete channel;
}

void ChannelManager::DestroyVideoChannel_w(VideoChannel* channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = std::find(video_channels_.begin(), video_channels_.end(), channel);
  if (it == video_channels_.end()) return;
  video_channels_.erase(it);
  delete channel;
}

// Runs on the worker. Nothing here deletes pdata, unlike in BaseChannel::OnMessage: these messages
// are Sent, and their data belongs to the requester's stack.
void ChannelManager::OnMessage(talk_base::Message* message) {
  switch (message->message_id) {
    case MSG_CREATEVOICECHANNEL: {
      auto* params = static_cast<CreationParams*>(message->pdata);
      params->sound_result =
          CreateSoundChannel_w(params->session, params->content_name, params->rtcp, params->engine);
      break;
    }
    case MSG_CREATEVIDEOCHANNEL: {
      auto* params = static_cast<CreationParams*>(message->pdata);
      params->video_result = CreateVideoChannel_w(params->session, params->content_name,
                                                  params->rtcp, params->sound_channel, params->engine);
      break;
    }
    case MSG_DESTROYVOICECHANNEL:
      DestroySoundChannel_w(static_cast<ChannelToDestroy<SoundChannel>*>(message->pdata)->channel);
      break;
    case MSG_DESTROYVIDEOCHANNEL:
      DestroyVideoChannel_w(static_cast<ChannelToDestroy<VideoChannel>*>(message->pdata)->channel);
      break;
    case MSG_CREATECONTROLCHANNEL: {
      auto* params = static_cast<CreationParams*>(message->pdata);
      params->control_result =
          CreateControlChannel_w(params->session, params->content_name, params->channel_name, params->engine);
      break;
    }
    case MSG_DESTROYCONTROLCHANNEL:
      DestroyControlChannel_w(static_cast<ChannelToDestroy<ControlChannel>*>(message->pdata)->channel);
      break;
    case MSG_SETLOCALRENDERER: {
      auto* data = static_cast<LocalRenderer*>(message->pdata);
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      // The renderer goes to the manager's own engine only; engines passed in with creation
      // requests are not told of it here.
      data->result = engine_->SetLocalRenderer(data->renderer);
      break;
    }
    default:
      break;
  }
}

}  // namespace qvjingle
