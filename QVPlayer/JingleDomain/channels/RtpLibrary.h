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

  // What one wait for the scheduler's report on a receiving session gave.
  enum class Report { kDue, kNotDue, kTimedOut };
  // Marks `session` in `set` and waits, at most kReportWaitUs, until the
  // scheduler reports it due. The bound lets a reader see a stop or a close
  // even when the library never reports the session due again (its untimed
  // wait then never returns); a wait that ran out is no turn of the reader.
  static Report AwaitReport(_SessionSet* set, _RtpSession* session);
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPLIBRARY_H_
