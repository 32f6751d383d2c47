/*
 * Writes queued packets to the data send stream from a thread of its own. Queue copies a packet
 * under queue_lock_ and wakes the thread; Run takes packets from the front one by one, writes each
 * with no lock held, and sleeps while the queue is empty. A failed write or a stop ends the loop,
 * after which Queue refuses everything.
 */
#include "QVPlayer/DataSender.h"

#include <utility>

#include "QVPlayer/DataMsgHeader.h"
#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStream.h"
#include "base/LogMessage.h"

DataSender::DataSender(QVStream* stream) : stream_(stream) { SetName("DataSender", this); }

DataSender::~DataSender() {
  RequestStop();
  Stop();
}

int DataSender::Queue(int handle, const void* data, int size, QVDataHandler* completion) {
  {
    talk_base::CritScope scope(&queue_lock_);
    if (!accepting_ || !running_.load()) return -1;
    // Checked after the state, so an empty packet gives 0 only while the sender still accepts, and
    // -1 afterwards.
    if (size <= 0) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    Packet packet;
    packet.handle = handle;
    packet.data.assign(bytes, bytes + size);
    packet.completion = completion;
    queue_.push_back(std::move(packet));
  }
  socketserver()->WakeUp();
  return size;
}

void DataSender::RequestStop() {
  running_.store(false);
  Quit();  // wakes the wait for packets
}

void DataSender::Run() {
  bool failed = false;
  while (running_.load()) {
    ProcessMessages(0);
    Packet packet;
    if (!TakeNext(&packet)) {
      WaitForPacket();
      continue;
    }
    if (!Write(packet)) {
      failed = true;
      break;
    }
  }
  // Also reached on a plain stop, where packets still queued are dropped without an event. After a
  // failed write ReportFailure has already done this, and the second call changes nothing.
  StopAccepting();
  if (failed) SignalDone(this);
}

bool DataSender::TakeNext(Packet* packet) {
  talk_base::CritScope scope(&queue_lock_);
  if (queue_.empty()) return false;
  *packet = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

// Queue and RequestStop change their state before they wake the socket
// server, and a wake-up that comes while nobody waits is kept, so checking
// again here loses none.
void DataSender::WaitForPacket() {
  {
    talk_base::CritScope scope(&queue_lock_);
    if (!queue_.empty()) return;
  }
  if (!running_.load() || IsQuitting()) return;
  socketserver()->Wait(talk_base::kForever, false);
}

bool DataSender::Write(const Packet& packet) {
  DataMsgHeader header;
  // Neither cast loses bits: DataManager::Send limits the size to 65535, and RegisterSender limits
  // the handle to the same value.
  header.length = static_cast<uint16_t>(packet.data.size());
  header.ticket = static_cast<uint16_t>(packet.handle);
  const std::array<uint8_t, DataMsgHeader::kSize> header_bytes = header.ToBytes();
  size_t written = 0;
  int error = 0;
  if (stream_->WriteWithTimeout(header_bytes.data(), header_bytes.size(), &written, &error,
                                kWriteTimeoutSeconds) != talk_base::SR_SUCCESS) {
    LOG_TAG(LS_ERROR, "Run") << " Send Data header error";
    ReportFailure(packet, written, error);
    return false;
  }
  // Cleared so that a failure below reports payload bytes only. A header write that fails after 3
  // of its 8 bytes reports 3.
  written = 0;
  if (stream_->WriteWithTimeout(packet.data.data(), packet.data.size(), &written, &error,
                                kWriteTimeoutSeconds) != talk_base::SR_SUCCESS) {
    LOG_TAG(LS_ERROR, "Run") << "  Send Data error";
    ReportFailure(packet, written, error);
    return false;
  }
  if (packet.completion != nullptr) {
    // Runs on this thread without queue_lock_, so the handler may send again; that packet goes to
    // the back of the queue, and no other is written until the handler returns.
    packet.completion->OnData(packet.handle, QVDataHandler::kSent, nullptr, 0, 0);
  }
  return true;
}

// Nothing is accepted any more by the time the handler hears of the
// failure, so a Send it makes in return is refused, not silently dropped.
void DataSender::ReportFailure(const Packet& packet, size_t written, int error) {
  StopAccepting();
  if (packet.completion != nullptr) {
    packet.completion->OnData(packet.handle, QVDataHandler::kError, nullptr,
                              static_cast<int>(written), error);
  }
}

void DataSender::StopAccepting() {
  // Declared outside the locked block, so the dropped packets are freed after the lock is released
  // and do not hold up callers of Queue.
  std::deque<Packet> dropped;
  {
    talk_base::CritScope scope(&queue_lock_);
    accepting_ = false;
    dropped.swap(queue_);
  }
}
