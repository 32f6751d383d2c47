/*
 * Turns the separate authentication answers of several members into one byte stream for a single
 * reader. Writes use the inherited fan-out, while the three read calls all go through
 * CollectAndServe, which gathers and judges the answers on the first read and afterwards copies
 * out of a buffer. The request has to be written before that first read, because collecting
 * happens once and is not repeated. The verdict slots are shared with the group, so the outcome
 * outlives the channel.
 */
#include "QVPlayer/LanDomain/QVLanUnicastAuthStream.h"

#include <algorithm>
#include <cstring>

#include "base/LogMessage.h"
#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"

using talk_base::StreamResult;
using Header = Broker_MSG_Auth::HeaderType;

namespace {

std::vector<QVStream*> StreamsOf(const std::vector<QVLanUnicastAuthStream::Member>& members) {
  std::vector<QVStream*> streams;
  for (const auto& member : members) streams.push_back(member.stream);
  return streams;
}

// A short read counts as failure even when the stream reports success: 5 bytes of 8 asked gives
// false. A length of 0 succeeds without touching the stream.
bool ReadExactly(QVStream* stream, uint8_t* buffer, size_t length, int seconds,
                 int microseconds) {
  if (length == 0) return true;
  size_t read = 0;
  int error = 0;
  return stream->ReadWithTimeout(buffer, length, &read, &error, seconds, microseconds) ==
             talk_base::SR_SUCCESS &&
         read == length;
}

}  // namespace

// The base has its own reference on each stream and gives it back when a write fails. The second
// one taken here keeps the pointers in members_ valid until the destructor, even for a member the
// base has dropped.
QVLanUnicastAuthStream::QVLanUnicastAuthStream(const std::vector<Member>& members)
    : QVLanUnicastStream(StreamsOf(members)), members_(members) {
  for (const Member& member : members_) member.stream->AddRef();
}

QVLanUnicastAuthStream::~QVLanUnicastAuthStream() {
  for (const Member& member : members_) member.stream->Release();
}

QVLanUnicastAuthStream::VerdictSlot QVLanUnicastAuthStream::NewVerdict() {
  return std::make_shared<std::atomic<Verdict>>(kAwaitingAnswer);
}

// Runs while the request is being fanned out, so CollectAnswers later finds kRefused and skips the
// stream, which the base closes right after this call.
void QVLanUnicastAuthStream::OnMemberDropped(QVStream* member) {
  for (const Member& known : members_) {
    if (known.stream == member) known.verdict->store(kRefused);
  }
}

// The time-out is given to the header read and again to the payload read, and members are read one
// after another, so the waits of slow members add up.
bool QVLanUnicastAuthStream::ReadMemberAnswer(QVStream* stream, int seconds, int microseconds,
                                              std::vector<uint8_t>* answer) {
  uint8_t header_bytes[Header::kSize] = {};
  Header header;
  if (!ReadExactly(stream, header_bytes, sizeof(header_bytes), seconds, microseconds) ||
      !Header::FromBytes(header_bytes, sizeof(header_bytes), &header)) {
    return false;
  }
  // The 16-bit length bounds the payload.
  answer->assign(header_bytes, header_bytes + sizeof(header_bytes));
  // Growing the vector keeps the header bytes in front of the payload. With a header length of 0
  // the answer is the header alone and the read below succeeds at once.
  answer->resize(Header::kSize + header.length);
  return ReadExactly(stream, answer->data() + Header::kSize, header.length, seconds,
                     microseconds);
}

// Expects at least a full header, as ReadMemberAnswer delivers; the payload size below is a
// subtraction that relies on it.
bool QVLanUnicastAuthStream::AnswerAccepts(const std::vector<uint8_t>& answer) {
  Header header;
  if (!Header::FromBytes(answer.data(), answer.size(), &header) ||
      header.type != Header::kTypeAuthAnswer) {
    return false;
  }
  // Judged as the broker judges the answer it reads: always the XML form.
  Broker_MSG_Auth message;
  XMLAuthMsgTranslator translator;
  return translator.Parse(AuthMsgTranslator::kResponse, &message, answer.data() + Header::kSize,
                          answer.size() - Header::kSize) &&
         message.Payload.AuthResponse.Accept == Broker_MSG_Auth::PayloadType::kAccepted;
}

void QVLanUnicastAuthStream::CollectAnswers(int seconds, int microseconds) {
  collected_ = true;
  bool accepted_found = false;
  for (const Member& member : members_) {
    // A member whose request could not be written is not waited for.
    if (member.verdict->load() == kRefused) continue;
    std::vector<uint8_t> answer;
    if (!ReadMemberAnswer(member.stream, seconds, microseconds, &answer)) {
      LOG_TAG(LS_INFO, "QVLanUnicastAuthStream") << member.address << " did not answer - left out";
      member.verdict->store(kRefused);
      member.stream->Close();
      continue;
    }
    const bool accepts = AnswerAccepts(answer);
    member.verdict->store(accepts ? kAccepted : kRefused);
    if (!accepts) {
      LOG_TAG(LS_INFO, "QVLanUnicastAuthStream") << member.address << " did not accept - left out";
    }
    // The first acceptance wins; a refusal is kept only while nobody accepted.
    if ((accepts && !accepted_found) || !answered_) {
      // With the answers refuse, accept, accept, the first is stored because nothing is there yet,
      // the second replaces it, and the third leaves it alone although its member's verdict is
      // still kAccepted.
      answer_ = std::move(answer);
      answered_ = true;
      accepted_found = accepted_found || accepts;
    }
  }
}

// Called with answer_mutex_ held. For a 100-byte answer read 64 bytes at a time, the first call
// copies 64 and the second 36, which is SR_BLOCK for a whole-length read and SR_SUCCESS for a
// plain one; the third gives SR_EOS.
StreamResult QVLanUnicastAuthStream::Serve(void* buffer, size_t length, size_t* read, int* error,
                                           bool whole_length) {
  if (read) *read = 0;
  if (!answered_) {
    if (error) *error = 0;
    return talk_base::SR_ERROR;
  }
  const size_t remaining = answer_.size() - served_;
  if (remaining == 0 && length > 0) return talk_base::SR_EOS;
  const size_t count = std::min(length, remaining);
  if (count > 0) std::memcpy(buffer, answer_.data() + served_, count);
  served_ += count;
  if (read) *read = count;
  // A blocking read that gets fewer bytes than asked reads as timed out.
  return whole_length && count < length ? talk_base::SR_BLOCK : talk_base::SR_SUCCESS;
}

StreamResult QVLanUnicastAuthStream::CollectAndServe(void* buffer, size_t length, size_t* read,
                                                     int* error, int seconds, int microseconds,
                                                     bool whole_length) {
  // The lock is held through the network reads, so a second reader waits for the collection and
  // then continues from the shared served_ position.
  std::lock_guard<std::mutex> lock(answer_mutex_);
  if (!collected_) CollectAnswers(seconds, microseconds);
  return Serve(buffer, length, read, error, whole_length);
}

StreamResult QVLanUnicastAuthStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  return CollectAndServe(buffer, length, read, error, 0, 0, false);
}

StreamResult QVLanUnicastAuthStream::ReadWithTimeout(void* buffer, size_t length, size_t* read,
                                                     int* error, int seconds, int microseconds) {
  return CollectAndServe(buffer, length, read, error, seconds, microseconds, true);
}

StreamResult QVLanUnicastAuthStream::ReadAll(void* buffer, size_t length, size_t* read,
                                             int* error, int /*maxTries*/) {
  return CollectAndServe(buffer, length, read, error, 0, 0, true);
}
