#include "QVPlayer/LanDomain/QVLanReceptionReader.h"

#include <utility>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "QVPlayer/LanDomain/QVLanStream.h"

QVLanReceptionReader::QVLanReceptionReader(QVLanStream* stream, QVAsyncSocket* socket,
                                           int first_byte_seconds, HandOut hand_out)
    : stream_(stream),
      socket_(socket),
      first_byte_seconds_(first_byte_seconds),
      hand_out_(std::move(hand_out)) {
  stream_->AddRef();
  SetName(kThreadName, this);
}

QVLanReceptionReader::~QVLanReceptionReader() {
  // A reader still at work is cut short, so the join below is bounded; the
  // stream of one that is done stays with whoever kept it.
  if (!finished()) Close();
  Stop();
  stream_->Release();
}

void QVLanReceptionReader::Close() {
  closing_.store(true);
  stream_->Close();
}

void QVLanReceptionReader::Run() {
  // Readable also covers a peer that hung up: the broker hears the end.
  const int waited = socket_->WaitEvents(talk_base::DE_READ, first_byte_seconds_, 0);
  if (waited == QVSocket::kWaitReady && !closing_.load()) {
    // Whoever keeps the stream takes its own reference within the slot; the
    // reader's goes when the reception reaps it.
    hand_out_(stream_);
    if (stream_->GetRefCount() == 1) stream_->Close();  // nobody kept it
  } else {
    if (waited == QVSocket::kWaitTimedOut) {
      LOG_TAG(LS_INFO, "OnAccept") << "a peer that sent nothing within " << first_byte_seconds_
                                   << " s is let go";
    }
    stream_->Close();
  }
  finished_.store(true);
}
