/*
 * Reads packets from the data receive stream, a header and then its payload, and hands each
 * payload to the DataManager by ticket. ReceiveAll loops over ReadHeader and ReceivePacket and
 * decides from their results whether the stream is still at a header boundary; once it is not, the
 * loop ends. The running flag is checked again after reads that did not succeed, so that a stream
 * closed by a stop is not reported as a failure.
 */
#include "QVPlayer/DataReceiver.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "QVPlayer/DataManager.h"
#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStream.h"
#include "base/LogMessage.h"

DataReceiver::DataReceiver(DataManager* manager, QVStream* stream)
    : manager_(manager), stream_(stream) {
  SetName("DataReceiver", this);
}

DataReceiver::~DataReceiver() {
  // The thread is joined here, before the members that Run uses are destroyed.
  RequestStop();
  Stop();
}

void DataReceiver::RequestStop() {
  running_.store(false);
  Quit();
}

void DataReceiver::Run() { ReceiveAll(); }

void DataReceiver::ReceiveAll() {
  LOG(LS_INFO) << "Thread ID for Data Receiver:" << std::this_thread::get_id();
  bool packet_failed = false;
  while (running_.load()) {
    DataMsgHeader header;
    const HeaderRead read = ReadHeader(&header);
    // A stop closes the stream under the read; that is no failure to report.
    if (!running_.load()) break;
    if (read == HeaderRead::kRetry) continue;
    if (read == HeaderRead::kFailed) {
      manager_->ReportToListeners(this, QVDataHandler::kStatusStreamFailed);
      break;
    }
    if (read == HeaderRead::kShort) {
      LOG(LS_ERROR) << "Data header read error!!!";
      manager_->ReportToListeners(this, QVDataHandler::kStatusShortHeader);
      return;
    }
    if (header.type != DataMsgHeader::kTypeData) {
      // The length field counts for other types too: unless that many bytes are consumed, the next
      // header would be read out of this payload.
      if (SkipPayload(header.length)) continue;
      if (running_.load()) manager_->ReportToListeners(this, QVDataHandler::kStatusStreamFailed);
      break;
    }
    const PacketRead packet = ReceivePacket(header);
    if (packet == PacketRead::kStopped) break;
    if (packet != PacketRead::kDelivered) packet_failed = true;
    if (packet == PacketRead::kFailedOutOfStep) break;
  }
  LOG(LS_INFO) << "Data Receiver WorkDone!";
  // Set by failed packets only, even one long past that left the stream in step. A header failure
  // goes to the listeners and does not set it.
  if (packet_failed) SignalDone(this);
}

DataReceiver::HeaderRead DataReceiver::ReadHeader(DataMsgHeader* header) {
  uint8_t bytes[DataMsgHeader::kSize];
  size_t read = 0;
  int error = 0;
  const talk_base::StreamResult result =
      stream_->ReadWithTimeout(bytes, sizeof(bytes), &read, &error, -1, 0);
  if (result == talk_base::SR_SUCCESS && DataMsgHeader::FromBytes(bytes, read, header)) {
    return HeaderRead::kRead;
  }
  // Nothing was consumed, so the next try starts at the same boundary. A block after, say, 3 bytes
  // counts as a short header, since those bytes are gone from the stream.
  if (result == talk_base::SR_BLOCK && read == 0) return HeaderRead::kRetry;
  if (result == talk_base::SR_ERROR) {
    LOG_TAG(LS_WARNING, "Run") << "Data received error! Error code:" << error;
    return HeaderRead::kFailed;
  }
  // The end of the stream, or a header cut short.
  return HeaderRead::kShort;
}

DataReceiver::PacketRead DataReceiver::ReceivePacket(const DataMsgHeader& header) {
  const size_t length = header.length;
  // One byte at least, so that an empty packet still has a buffer to hand on.
  void* buffer = std::malloc(length > 0 ? length : 1);
  if (buffer == nullptr) {
    LOG_TAG(LS_ERROR, "Run") << "Data packet - allocate buffer error!";
    manager_->DeliverToTicket(header.ticket, QVDataHandler::kError, nullptr, 0,
                              QVDataHandler::kStatusNoBuffer);
    // Even without a buffer the payload has to be taken off the stream; if that works, the next
    // packet can still be read.
    return SkipPayload(length) ? PacketRead::kFailedInStep : PacketRead::kFailedOutOfStep;
  }
  size_t read = 0;
  int error = 0;
  if (length > 0 &&
      stream_->ReadWithTimeout(buffer, length, &read, &error, kPayloadReadTimeoutSeconds, 0) !=
          talk_base::SR_SUCCESS) {
    std::free(buffer);
    if (!running_.load()) return PacketRead::kStopped;
    LOG_TAG(LS_ERROR, "Run") << "Read Data packet error!";
    manager_->DeliverToTicket(header.ticket, QVDataHandler::kError, nullptr, 0, error);
    return PacketRead::kFailedOutOfStep;
  }
  // Ownership of the buffer passes on with this call, so it must not be touched or freed
  // afterwards.
  manager_->DeliverToTicket(header.ticket, QVDataHandler::kReceived, buffer,
                            static_cast<int>(length), 0);
  return PacketRead::kDelivered;
}

bool DataReceiver::SkipPayload(size_t length) {
  uint8_t scratch[4096];
  while (length > 0) {
    const size_t piece = length < sizeof(scratch) ? length : sizeof(scratch);
    size_t read = 0;
    int error = 0;
    // The time-out applies to each piece. A payload of 65535 bytes takes 16 reads: 15 of 4096
    // bytes and one of 4095.
    if (stream_->ReadWithTimeout(scratch, piece, &read, &error, kPayloadReadTimeoutSeconds, 0) !=
        talk_base::SR_SUCCESS) {
      LOG_TAG(LS_ERROR, "Run") << "Read Data packet error!";
      return false;
    }
    length -= piece;
  }
  return true;
}
