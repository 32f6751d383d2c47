/*
 * Gives concrete hubs their defaults: a stored owner pointer, an empty CloseAll, and reference
 * helpers that let a null stream through.
 */
#include "QVPlayer/QVStreamHub.h"

#include "QVPlayer/QVStream.h"

QVStreamHub::~QVStreamHub() = default;

void* QVStreamHub::GetOwner() const { return owner_; }

void QVStreamHub::SetOwner(void* owner) { owner_ = owner; }

void QVStreamHub::CloseAll() {}

QVStream* QVStreamHub::HoldStream(QVStream* stream) {
  if (stream) stream->AddRef();
  return stream;
}

void QVStreamHub::DropStream(QVStream* stream) {
  if (stream) stream->Release();
}
