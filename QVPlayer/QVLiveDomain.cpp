/*
 * Gives a domain its default behaviour: the cancellable calls look at the cancel once and then run
 * the plain form to its end, and a reported status is stored for any thread to read.
 */
#include "QVPlayer/QVLiveDomain.h"

#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVStream.h"

QVLiveDomain::~QVLiveDomain() = default;

bool QVLiveDomain::Logout() { return true; }

int QVLiveDomain::GetStatus() const { return status_.load(); }

int QVLiveDomain::IsLogined() const { return logined_.load(); }

QVStream* QVLiveDomain::GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  if (cancel.IsCancelled()) return nullptr;
  return GetPeerAuthChannel(peer);
}

QVStream* QVLiveDomain::GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  if (cancel.IsCancelled()) return nullptr;
  return GetPeerAuthChannel(peer);
}

void QVLiveDomain::CutAuthChannel(QVStream* channel) { channel->Close(); }

QVStreamHub* QVLiveDomain::SetupChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) {
  if (cancel.IsCancelled()) return nullptr;
  return SetupChannels(mask, opened);
}

QVStreamHub* QVLiveDomain::OpenHostChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) {
  if (cancel.IsCancelled()) return nullptr;
  return OpenHostChannels(mask, opened);
}

buzz::XmlElement* QVLiveDomain::GetChannelInfo() { return nullptr; }

void QVLiveDomain::SetProducing(bool /*producing*/) {}

// Both values are stored before the signal, so a slot that asks for them sees the new status. They
// are separate atomics: another thread may for a moment read the new status with the old logged-in
// value.
void QVLiveDomain::ReportStatus(int status) {
  status_.store(status);
  logined_.store(status == QVDomainStatus_LoggedIn ? 1 : 0);
  SignalStatus(this, status);
}
