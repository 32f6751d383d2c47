#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_X264ENCODERHELPERTHREAD_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_X264ENCODERHELPERTHREAD_H_

#include <atomic>

#include "base/SignalThread.h"
#include "common/Event.h"

class VSVideoEncoderx264;

// Encodes one further stripe of every picture (stripes 1 to N-1), in
// parallel with the encoder's own thread, which encodes stripe 0. The
// encoder hands each picture over with StartPicture and collects it with
// WaitPictureDone. Ended by Destroy(true) like every worker-thread object.
class x264EncoderHelperThread : public talk_base::SignalThread {
 public:
  x264EncoderHelperThread(unsigned stripeIndex, VSVideoEncoderx264* encoder);

  bool Init();
  void StartPicture() { m_StartEvent.Set(); }
  // Waits until this stripe of the picture is done; false when it failed.
  bool WaitPictureDone();

  unsigned GetStripeIndex() const { return m_StripeIndex; }

 protected:
  ~x264EncoderHelperThread() override = default;

  void OnWorkStart() override;
  void DoWork() override;
  void OnWorkStop() override;
  void OnWorkDone() override {}

 private:
  const unsigned m_StripeIndex;
  VSVideoEncoderx264* const m_pEncoder;
  std::atomic<int> m_State;       // set by the owner's threads, read by the worker
  std::atomic<int> m_LastResult{0};  // bytes of the last stripe, negative on failure
  Event m_StartEvent{false, false};  // a picture is in the planes, or the thread must end
  Event m_DoneEvent{false, false};   // this stripe of the picture is done
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_X264ENCODERHELPERTHREAD_H_
