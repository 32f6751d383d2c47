/*
 * Puts a message on a stream with one write and takes it off in two reads: ReadHeader yields the
 * length that ReadPayload needs. No state is kept between calls, so the caller must read each
 * header's payload before asking for the next header.
 */
#include "QVPlayer/CommandMessageIo.h"

#include <array>

#include "QVPlayer/QVStream.h"

bool CommandMessageIo::Write(QVStream* stream, uint16_t type, uint8_t format,
                             const std::vector<uint8_t>& text, int timeout_seconds) {
  // Checked before the cast to 16 bits below, which would wrap a longer length: 65,537 bytes would
  // be announced as 1.
  if (text.size() > Header::kMaxPayloadBytes) return false;
  Header header;
  header.type = type;
  header.format = format;
  header.length = static_cast<uint16_t>(text.size());
  const std::array<uint8_t, Header::kSize> header_bytes = header.ToBytes();
  std::vector<uint8_t> message(header_bytes.begin(), header_bytes.end());
  message.insert(message.end(), text.begin(), text.end());
  size_t written = 0;
  int error = 0;
  return stream->WriteWithTimeout(message.data(), message.size(), &written, &error,
                                  timeout_seconds) == talk_base::SR_SUCCESS;
}

talk_base::StreamResult CommandMessageIo::ReadHeader(QVStream* stream, int timeout_seconds,
                                                     Header* header, size_t* read, int* error) {
  uint8_t bytes[Header::kSize];
  *read = 0;
  const talk_base::StreamResult result =
      stream->ReadWithTimeout(bytes, sizeof(bytes), read, error, timeout_seconds, 0);
  // A header that FromBytes rejects is passed on as SR_EOS, so SR_SUCCESS always means a filled
  // header.
  if (result == talk_base::SR_SUCCESS && !Header::FromBytes(bytes, *read, header)) {
    return talk_base::SR_EOS;
  }
  return result;
}

bool CommandMessageIo::ReadPayload(QVStream* stream, const Header& header, int timeout_seconds,
                                   std::vector<uint8_t>* payload) {
  payload->assign(header.length, 0);
  // A length of 0 is a complete message; no read is made for it.
  if (payload->empty()) return true;
  size_t read = 0;
  int error = 0;
  return stream->ReadWithTimeout(payload->data(), payload->size(), &read, &error,
                                 timeout_seconds, 0) == talk_base::SR_SUCCESS;
}
