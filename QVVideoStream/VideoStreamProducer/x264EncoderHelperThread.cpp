/*
 * Runs a worker that encodes one stripe per picture. The start event releases it, it stores the
 * encoder's result, and the done event lets WaitPictureDone read that result.
 */
#include "QVVideoStream/VideoStreamProducer/x264EncoderHelperThread.h"

#include "QVVideoStream/VideoStreamProducer/VSPipelineStage.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"

x264EncoderHelperThread::x264EncoderHelperThread(unsigned stripeIndex, VSVideoEncoderx264* encoder)
    : m_StripeIndex(stripeIndex), m_pEncoder(encoder), m_State(kState_Created) {
  SetName("x264EncoderHelper", this);
}

bool x264EncoderHelperThread::Init() {
  m_State = kState_Initialised;
  return true;
}

bool x264EncoderHelperThread::WaitPictureDone() {
  m_DoneEvent.Wait(-1);
  return m_LastResult.load() >= 0;
}

void x264EncoderHelperThread::OnWorkStart() { m_State = kState_Running; }

void x264EncoderHelperThread::DoWork() {
  for (;;) {
    m_StartEvent.Wait(-1);
    if (m_State.load() != kState_Running) {
      // Releases an encoder still waiting for a picture that will not be encoded.
      m_DoneEvent.Set();
      return;
    }
    m_LastResult = m_pEncoder->EncodeStripe(m_StripeIndex);
    m_DoneEvent.Set();
  }
}

void x264EncoderHelperThread::OnWorkStop() {
  // The state must change before the event is set, or the worker could wake, still see running and
  // encode again.
  m_State = kState_Stopped;
  m_StartEvent.Set();
}
