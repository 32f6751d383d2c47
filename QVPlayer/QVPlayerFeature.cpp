/*
 * Carries out the steps that concrete features share while a session is agreed, built and ended.
 * Agreed option bits become fields of the feature's board, and those fields later decide which
 * stream types are asked for. A peer's requirement word may replace process-wide pipeline options;
 * the old values are kept in the feature and posted back on destruction. The end of the pipeline
 * crosses from the streamer's thread to the owner thread as a message, and an atomic flag limits
 * it to one report per start.
 */
#include "QVPlayer/QVPlayerFeature.h"

#include <mutex>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVFeaturePipelineOptions.h"
#include "QVPlayer/QVStreamType.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"

namespace {

// Held from the publication of a feature board to its removal, so only one
// board at a time is ever under "QVFeature_BulletinBoard".
std::mutex g_board_publication_mutex;

struct OptionFlag {
  unsigned bit;
  talk_base::LoggingSeverity severity;
  const char* text;
};

// In the order they are applied and logged.
const OptionFlag kOptionFlags[] = {
    {QVPlayerFeature::kOptionPeerHIDControl, talk_base::LS_INFO,
     "Authentication - Option : Peer HID Control"},
    {QVPlayerFeature::kOptionLipSync, talk_base::LS_INFO, "Authentication - Option : Lip Sync"},
    {QVPlayerFeature::kOptionSpecifyUnicode, talk_base::LS_INFO,
     "Authentication - Option : Specify unicode"},
    {QVPlayerFeature::kOptionPeerCommand, talk_base::LS_INFO,
     "Authentication - Option : Peer Command"},
    {QVPlayerFeature::kOptionPeerData, talk_base::LS_INFO, "Authentication - Option : Peer Data"},
    {QVPlayerFeature::kOptionMultithreadEncoder, talk_base::LS_SENSITIVE,
     "Authentication - Option : Mutilthread encoder"},
    {QVPlayerFeature::kOptionHeadingVideoFrame, talk_base::LS_SENSITIVE,
     "Authentication - Option : Heading video frame"},
    {QVPlayerFeature::kOptionNoAudio, talk_base::LS_SENSITIVE, "Authentication - Option : audio"},
};

// Two bits do more than raise a flag: the multithread encoder sets the stream count to 2, which
// widens the stream mask later, and the no-audio bit clears m_bAudio.
void SetOptionFlag(unsigned bit, QVFeatureBulletinBoard* board) {
  switch (bit) {
    case QVPlayerFeature::kOptionPeerHIDControl: board->m_bPeerHIDControl = true; break;
    case QVPlayerFeature::kOptionLipSync: board->m_bLipSync = true; break;
    case QVPlayerFeature::kOptionSpecifyUnicode: board->m_bSpecifyUnicode = true; break;
    case QVPlayerFeature::kOptionPeerCommand: board->m_bPeerCommand = true; break;
    case QVPlayerFeature::kOptionPeerData: board->m_bPeerData = true; break;
    case QVPlayerFeature::kOptionMultithreadEncoder: board->m_VideoStreams = 2; break;
    case QVPlayerFeature::kOptionHeadingVideoFrame: board->m_bHeadingVideoFrame = true; break;
    case QVPlayerFeature::kOptionNoAudio: board->m_bAudio = false; break;
    default: break;
  }
}

// Stream types (QVStreamType) by name, for the stream-flag masks.
constexpr unsigned kBaseStreams = 0x8FB;        // video, audio, command, data, sub-stream 0, alias
// Not part of kBaseStreams, but kept by both kWithout masks, so it survives them once added.
constexpr unsigned kControlStream = 0x4;
constexpr unsigned kWithoutCommand = 0x8E7;     // drops 8 and 16
constexpr unsigned kWithoutData = 0x89F;        // drops 32 and 64
constexpr unsigned kAudioStream = 0x2;

}  // namespace

QVPlayerFeature::~QVPlayerFeature() { RestorePipelineOptions(); }

void QVPlayerFeature::ApplyOptions(unsigned options, bool audio_option,
                                   QVFeatureBulletinBoard* board) {
  board->m_StreamMode = (options & kOptionStreamMode) ? 2 : 1;
  for (const OptionFlag& flag : kOptionFlags) {
    if (!(options & flag.bit)) continue;
    // For features without the audio option the bit is skipped before the log line, so it leaves
    // no trace.
    if (flag.bit == kOptionNoAudio && !audio_option) continue;
    LOG_V(flag.severity) << "SetOptions: " << flag.text;
    SetOptionFlag(flag.bit, board);
  }
}

// Starts from the base set and narrows it by the board's flags. With no HID control, command or
// data, 0x8FB becomes 0x8E3 and then 0x883; two video streams add 0x180, giving 0x983.
unsigned QVPlayerFeature::StreamFlagsFor(const QVFeatureBulletinBoard& board, bool audio_option) {
  unsigned mask = kBaseStreams;
  if (board.m_bPeerHIDControl) mask |= kControlStream;
  if (!board.m_bPeerCommand) mask &= kWithoutCommand;
  if (!board.m_bPeerData) mask &= kWithoutData;
  if (audio_option && !board.m_bAudio) mask &= ~kAudioStream;
  // The sub-streams must be added last: the kWithout masks have no bits 0x100 to 0x400 and would
  // strip every sub-stream after the first.
  return mask | VideoSubStreamFlags(board);
}

// The encoder cuts every picture into one stripe per video stream and the
// gate sends stripe i on sub-stream i: each stripe needs its stream opened,
// or the receiver gets only part of every picture.
unsigned QVPlayerFeature::VideoSubStreamFlags(const QVFeatureBulletinBoard& board) {
  unsigned mask = 0;
  // Three streams give 0x80, 0x100 and 0x200, together 0x380. The upper bound keeps a larger count
  // from running into other stream types.
  for (int i = 0; i < board.m_VideoStreams && i < kQVMaxVideoSubStreams; ++i) mask |= QVVideoSubStreamType(i);
  return mask;
}

unsigned QVPlayerFeature::RequirementOf(const QVObj& value) {
  switch (value.GetType()) {
    case QVObj::TYPE_INT32:
    case QVObj::TYPE_UINT32:
      return value.GetUInt();
    case QVObj::TYPE_INT64:
    case QVObj::TYPE_UINT64:
      return static_cast<unsigned>(value.GetPayloadAs<uint64_t>());
    default:
      return 0;
  }
}

// Equal words need no work, and two different non-zero words are refused even when they overlap,
// such as 0x2 against 0x2002. Otherwise the non-zero word wins. With own 0 and peer 0x2002, the
// muxer and the audio encoder are both replaced and 0x2002 is agreed.
bool QVPlayerFeature::ReconcileRequirements(unsigned own, unsigned peer, unsigned* agreed,
                                            bool pace_control) {
  // Masked before the comparison, so that high bits cannot cause a mismatch: 0x10002 counts as
  // 0x2.
  own &= kRequirementWordMask;
  peer &= kRequirementWordMask;
  if (agreed) *agreed = peer;
  if (own == peer) return true;
  if (own != 0 && peer != 0) {
    LOG_TAG(LS_ERROR, "SetRequirement")
        << "Feature and peer have their own special requirements but they are different";
    return false;
  }
  // From here on exactly one of the two words is non-zero.
  QVFeaturePipelineOptions& pipeline = QVFeaturePipelineOptions::Instance();
  if (own != 0) {
    LOG_TAG(LS_INFO, "SetRequirement")
        << "Feature has special requirements and need to info peer";
    if (agreed) *agreed = own;
    // This side's own requirement: part of its configuration, not undone.
    if (pace_control && (own & kRequirementTransportStream)) {
      QVFeaturePipelineOptions::Post(QVFeaturePipelineOptions::kPaceControlMode,
                                     QVObj(static_cast<uint32_t>(1)));
    }
    return true;
  }
  LOG_TAG(LS_INFO, "SetRequirement") << "Feature needs to reconfig video pipeline";
  auto reconfigure = [&](const char* key, const QVObj& value) {
    // Reconfigure hands back the value it replaced, which is stored under its key for
    // RestorePipelineOptions.
    replaced_options_.emplace_back(key, pipeline.Reconfigure(key, value));
  };
  if (peer & kRequirementTransportStream) {
    reconfigure(QVFeaturePipelineOptions::kMuxerName,
                QVObj(QVFeaturePipelineOptions::kTransportStreamMuxer));
    if (pace_control) {
      reconfigure(QVFeaturePipelineOptions::kPaceControlMode, QVObj(static_cast<uint32_t>(1)));
    }
  }
  if (peer & kRequirementAAC) {
    reconfigure(QVFeaturePipelineOptions::kAudioEncoderName,
                QVObj(QVFeaturePipelineOptions::kAACEncoder));
  }
  return true;
}

bool QVPlayerFeature::ApplyVideoSize(int width, int height, QVFeatureBulletinBoard* board) {
  if (width == 0) return false;
  // Checked before the casts below, which would turn a negative side into a huge unsigned one.
  if (width < 0 || height <= 0) {
    LOG_TAG(LS_WARNING, "SetVideoSize")
        << "refusing the picture size " << width << " x " << height;
    return false;
  }
  board->m_Width = static_cast<unsigned>(width);
  board->m_Height = static_cast<unsigned>(height);
  return true;
}

bool QVPlayerFeature::BuildWithBoardPublished(QVFeatureBulletinBoard* board,
                                              const std::function<bool()>& build) {
  // Held while build runs, and not recursive: a build that called this function again on the same
  // thread would deadlock.
  std::lock_guard<std::mutex> publication(g_board_publication_mutex);
  FacilityRegistry* registry = FacilityRegistry::Instance();
  const bool published = registry->RegisterObject(kBoardObjectName, board);
  if (!published) {
    LOG_TAG(LS_WARNING, "Init") << kBoardObjectName << " is taken; building without it";
  }
  const bool built = build();
  // The entry is compared with the board first, because the name may have changed hands during the
  // build.
  if (published && registry->GetObject(kBoardObjectName) == board) {
    registry->UnregisterObject(kBoardObjectName);
  }
  return built;
}

void QVPlayerFeature::PostPipelineEnded(talk_base::Thread* owner) {
  if (owner) owner->Post(this, kMsgPipelineEnded);
}

bool QVPlayerFeature::ReportPipelineEnded() {
  // The exchange tests and sets in one step, so of two calls only one emits. Stop sets the same
  // flag through DisarmEndReport, so a message still queued at that time ends here.
  if (end_reported_.exchange(true)) return false;
  SignalStateChanged(this, kEventEnded);
  return true;
}

void QVPlayerFeature::RestorePipelineOptions() {
  // Newest first, so a key changed twice ends at its first value: after A to B to C the list holds
  // A, B, and posting B then A leaves A.
  for (auto it = replaced_options_.rbegin(); it != replaced_options_.rend(); ++it) {
    QVFeaturePipelineOptions::Post(it->first, it->second);
  }
  replaced_options_.clear();
}
