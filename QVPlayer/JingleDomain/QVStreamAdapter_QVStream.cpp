/*
 * Hands every stream call unchanged to another stream and returns that stream's answer. The only
 * state is the wrapped pointer, which is set once and backed by a reference from constructor to
 * destructor, so no call has to test it. Unlike QVStreamAdapter_QVJingleChannel, it keeps no flag
 * for a stream that has ended: state and errors come straight from the wrapped stream.
 */
#include "QVPlayer/JingleDomain/QVStreamAdapter_QVStream.h"

// The pointer is used at once, so a null `wrapped` would fail here and not at the first read.
QVStreamAdapter_QVStream::QVStreamAdapter_QVStream(QVStream* wrapped) : wrapped_(wrapped) { wrapped_->AddRef(); }

QVStreamAdapter_QVStream::~QVStreamAdapter_QVStream() { wrapped_->Release(); }

talk_base::StreamState QVStreamAdapter_QVStream::GetState() const { return wrapped_->GetState(); }

talk_base::StreamResult QVStreamAdapter_QVStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  return wrapped_->Read(buffer, length, read, error);
}

talk_base::StreamResult QVStreamAdapter_QVStream::Write(const void* data, size_t length, size_t* written,
                                                        int* error) {
  return wrapped_->Write(data, length, written, error);
}

// Closes the wrapped stream itself, so its other holders are affected too, not just users of this
// adapter.
void QVStreamAdapter_QVStream::Close() { wrapped_->Close(); }

talk_base::StreamResult QVStreamAdapter_QVStream::ReadWithTimeout(void* buffer, size_t length, size_t* read,
                                                                  int* error, int seconds, int microseconds) {
  // A zero time-out is passed on as zero; it is not replaced by this adapter's own value.
  return wrapped_->ReadWithTimeout(buffer, length, read, error, seconds, microseconds);
}

talk_base::StreamResult QVStreamAdapter_QVStream::WriteWithTimeout(const void* data, size_t length,
                                                                   size_t* written, int* error, int seconds) {
  return wrapped_->WriteWithTimeout(data, length, written, error, seconds);
}

talk_base::StreamResult QVStreamAdapter_QVStream::ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                                          int maxTries) {
  return wrapped_->ReadAll(buffer, length, read, error, maxTries);
}

talk_base::StreamResult QVStreamAdapter_QVStream::WriteAll(const void* data, size_t length, size_t* written,
                                                           int* error) {
  return wrapped_->WriteAll(data, length, written, error);
}
