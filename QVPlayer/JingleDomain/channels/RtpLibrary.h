#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_

struct _RtpSession;
struct _SessionSet;

namespace qvjingle {

// The RTP library's process-wide start: once each, whoever asks first, on
// any thread. Neither is ever undone while the process runs (sessions of
// other hubs may still use the library).
class RtpLibrary {
 public:
  // How long one wait for the scheduler's report may last.
  static constexpr long kReportWaitUs = 100000;

  static void Init();
  // Also starts the library's scheduler thread, which wakes the receiving
  // sessions' waits for their reports.
  static void StartScheduler();

  // Marks `session` in `set` and waits, at most kReportWaitUs, until the
  // scheduler reports it due; true when it did. The bound lets a reader see
  // a stop or a close. The reader asks the session for its packet after the
  // wait whatever it gave: the library keeps every session's report in bit
  // words that its scheduler and the sessions' threads change without one
  // lock, so a report can be lost, and a session is reported again only
  // once it has asked; a reader that asked only when reported would never
  // read again.
  static bool AwaitReport(_SessionSet* set, _RtpSession* session);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_
