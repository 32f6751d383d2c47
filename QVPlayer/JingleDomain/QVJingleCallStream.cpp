/*
 * Wraps a call's control stream so that closing it can also end the call, through a weak link to
 * the service.
 */
#include "QVPlayer/JingleDomain/QVJingleCallStream.h"

#include <utility>

#include "QVPlayer/JingleDomain/QVJinglePeerService.h"

QVJingleCallStream::QVJingleCallStream(QVStream* control, std::weak_ptr<QVJinglePeerService> service,
                                       uint32_t call_id, OnClose on_close)
    : QVStreamAdapter_QVStream(control), service_(std::move(service)), call_id_(call_id), on_close_(on_close) {}

void QVJingleCallStream::Close() {
  if (on_close_ == OnClose::kEndCall) EndCall();
  QVStreamAdapter_QVStream::Close();
}

void QVJingleCallStream::EndCall() {
  // The exchange lets one caller through, so an EndCall followed by Close asks the service just
  // once.
  if (call_ended_.exchange(true)) return;
  if (std::shared_ptr<QVJinglePeerService> service = service_.lock()) service->TerminateSessionSoon(call_id_);
}
