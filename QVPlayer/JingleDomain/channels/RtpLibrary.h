#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_

namespace qvjingle {

// The RTP library's process-wide start: once each, whoever asks first, on
// any thread. Neither is ever undone while the process runs (sessions of
// other hubs may still use the library).
class RtpLibrary {
 public:
  static void Init();
  // Also starts the library's scheduler thread, which wakes the receiving
  // sessions' session_set_select.
  static void StartScheduler();
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_
