// Parts for the channel tests: transport channels linked in memory, media
// channels and an engine that record what reaches them.
#pragma once

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/JingleDomain/channels/ControlMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/MediaEngine.h"
#include "QVPlayer/JingleDomain/channels/SoundMediaChannel.h"
#include "QVPlayer/JingleDomain/channels/VideoMediaChannel.h"
#include "QVPlayer/JingleDomain/session/TransportChannel.h"

namespace qvtest {

// A transport channel whose packets go to a peer linked to it (on the same
// thread, at once) or, with no peer, are only recorded. The test decides
// when it is writable.
class LinkedTransportChannel : public cricket::TransportChannel {
 public:
  using cricket::TransportChannel::TransportChannel;
  ~LinkedTransportChannel() override {
    if (peer_) peer_->peer_ = nullptr;
  }

  static void Link(LinkedTransportChannel* a, LinkedTransportChannel* b) {
    a->peer_ = b;
    b->peer_ = a;
  }

  int SendPacket(const char* data, size_t length) override {
    if (!writable()) {
      error_ = EWOULDBLOCK;
      return -1;
    }
    sent_.emplace_back(data, length);
    if (peer_) peer_->SignalReadPacket(peer_, data, length);
    return static_cast<int>(length);
  }
  int SetOption(int option, int value) override {
    options_.emplace_back(option, value);
    return 0;
  }
  int GetError() override { return error_; }

  void SetWritable(bool writable) { set_writable(writable); }
  void Deliver(const std::string& packet) { SignalReadPacket(this, packet.data(), packet.size()); }
  const std::vector<std::string>& sent() const { return sent_; }
  const std::vector<std::pair<int, int>>& options() const { return options_; }

 private:
  LinkedTransportChannel* peer_ = nullptr;
  int error_ = 0;
  std::vector<std::string> sent_;
  std::vector<std::pair<int, int>> options_;
};

// What a media channel was told, as one line per call, guarded because the
// test thread reads while the worker writes.
class CallLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The stream side of the recording channels: closed, refusing every read
// and write.
template <class Channel>
class ClosedStreamChannel : public Channel {
 public:
  int SendData(const char*, size_t) override { return -1; }
  int ReceiveData(char*, size_t) override { return -1; }
  talk_base::StreamState GetState() const override { return talk_base::SS_CLOSED; }
  talk_base::StreamResult Read(void*, size_t, size_t*, int*) override { return talk_base::SR_ERROR; }
  talk_base::StreamResult Write(const void*, size_t, size_t*, int*) override { return talk_base::SR_ERROR; }
  void Close() override {}
  talk_base::StreamResult ReadWithTimeout(void*, size_t, size_t*, int*, int, int) override {
    return talk_base::SR_ERROR;
  }
  talk_base::StreamResult WriteWithTimeout(const void*, size_t, size_t*, int*, int) override {
    return talk_base::SR_ERROR;
  }
  talk_base::StreamResult ReadAll(void*, size_t, size_t*, int*, int) override { return talk_base::SR_ERROR; }
  talk_base::StreamResult WriteAll(const void*, size_t, size_t*, int*) override { return talk_base::SR_ERROR; }
};

// What the sound and video recorders share: each RTP packet that reaches
// them is a line of its length and first bytes.
template <class Channel>
class RecordingRtpChannel : public ClosedStreamChannel<Channel> {
 public:
  explicit RecordingRtpChannel(CallLog* log) : log_(log) {}
  void OnPacketReceived(const char* data, size_t length) override { AddPacket("rtp", data, length); }
  void OnRtpPayload(const char*, size_t) override {}

 protected:
  void AddPacket(const std::string& kind, const char* data, size_t length) {
    log_->Add(kind + " " + std::to_string(length) + " " + std::string(data, std::min<size_t>(length, 8)));
  }

  CallLog* const log_;
};

class RecordingSoundMediaChannel : public RecordingRtpChannel<qvjingle::SoundMediaChannel> {
 public:
  using RecordingRtpChannel::RecordingRtpChannel;
  bool SetPlayout(bool playout) override {
    log_->Add(std::string("playout ") + (playout ? "1" : "0"));
    return true;
  }
  bool SetSend(int mode) override {
    log_->Add("send " + std::to_string(mode));
    return true;
  }
  void OnRtcpReceived(const char* data, size_t length) override { AddPacket("rtcp", data, length); }
};

class RecordingVideoMediaChannel : public RecordingRtpChannel<qvjingle::VideoMediaChannel> {
 public:
  using RecordingRtpChannel::RecordingRtpChannel;
  bool SetRender(bool render) override {
    log_->Add(std::string("render ") + (render ? "1" : "0"));
    return true;
  }
  bool SetSend(bool send) override {
    log_->Add(std::string("send ") + (send ? "1" : "0"));
    return true;
  }
};

// A reliable media channel that only records what the control channel and
// the manager ask of it.
class RecordingControlMediaChannel : public ClosedStreamChannel<qvjingle::ControlMediaChannel> {
 public:
  explicit RecordingControlMediaChannel(CallLog* log) : log_(log) {}
  bool ConnectTransport(cricket::BaseSession*, talk_base::Thread*, const std::string& content,
                        const std::string& channel) override {
    log_->Add("connect " + content + "/" + channel);
    return true;
  }
  void FinishTransportWork() override { log_->Add("finish transport work"); }
  void ReleaseTransport() override { log_->Add("release transport"); }
  void OnDataReceived(const char*, size_t) override {}
  void SetCallBackAdapt(qvjingle::QVJingleCallBackAdapt*) override {}
  void SetPullMode(bool) override {}

 private:
  CallLog* log_;
};

// Makes recording media channels (or none) and deletes them when told to.
class RecordingEngine : public qvjingle::MediaEngine {
 public:
  explicit RecordingEngine(CallLog* log, bool makes_channels = true)
      : log_(log), makes_channels_(makes_channels) {}
  ~RecordingEngine() override = default;

  bool Init() override {
    log_->Add("engine init");
    return true;
  }
  void Terminate() override { log_->Add("engine terminate"); }
  int GetCapabilities() override { return 0; }
  qvjingle::SoundMediaChannel* CreateSoundChannel() override {
    return makes_channels_ ? new RecordingSoundMediaChannel(log_) : nullptr;
  }
  qvjingle::VideoMediaChannel* CreateVideoChannel(qvjingle::SoundMediaChannel*) override {
    return makes_channels_ ? new RecordingVideoMediaChannel(log_) : nullptr;
  }
  // Reliable channels for the three reliable contents only.
  qvjingle::ControlMediaChannel* CreateControlChannel(const std::string& content) override {
    const bool reliable = content == "control" || content == "rvideo" || content == "data";
    return makes_channels_ && reliable ? new RecordingControlMediaChannel(log_) : nullptr;
  }
  void DestroyChannel(qvjingle::QVJingleBaseChannel* channel) override {
    log_->Add("engine destroy");
    delete channel;
  }
  bool SetSender(bool) override { return true; }
  bool SetLocalRenderer(qvjingle::VideoRenderer*) override {
    log_->Add("engine renderer");
    return true;
  }

 private:
  CallLog* log_;
  bool makes_channels_;
};

}  // namespace qvtest
