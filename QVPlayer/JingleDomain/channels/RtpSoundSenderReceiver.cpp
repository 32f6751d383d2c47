#include "QVPlayer/JingleDomain/channels/RtpSoundSenderReceiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"

namespace qvjingle {

RtpSoundSenderReceiver::RtpSoundSenderReceiver(MediaChannel* channel) : channel_(channel) {
  // A video frame's fragments come in one burst.
  if (socket_.ok()) socket_.SetReceiveBuffer(4 * 1024 * 1024);
}

bool RtpSoundSenderReceiver::Start(uint16_t source_port) {
  if (thread_.joinable() || !socket_.ConnectTo(source_port)) return false;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return false;
  thread_ = std::thread(&RtpSoundSenderReceiver::Run, this);
  return true;
}

RtpSoundSenderReceiver::~RtpSoundSenderReceiver() {
  Stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void RtpSoundSenderReceiver::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) < 0) {
    // The counter cannot overflow with one write; poll still sees it set.
  }
  thread_.join();
}

void RtpSoundSenderReceiver::Run() {
  pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stopping_) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) OnReadEvent();
  }
}

void RtpSoundSenderReceiver::OnReadEvent() {
  char datagram[kMaxDatagram];
  // Drain what is there; an oversized, empty or unreadable one is let go.
  for (;;) {
    const int received = socket_.Receive(datagram, sizeof(datagram));
    if (received == -1) return;
    if (received <= 0) continue;
    if (channel_->SendThroughInterface(datagram, static_cast<size_t>(received)) >= 0) ++relayed_;
  }
}

}  // namespace qvjingle
