/*
 * Puts encoded pictures and sound on the session's streams and takes the receiver's words that
 * steer picture size. Init reads the build context and options and must succeed before
 * SetStreamHub takes the streams. From then on OnDataReady routes each payload by medium to a path
 * that builds header and payload in one buffer and writes them in one call. PaceControl works the
 * other way: it waits for a word from the receiver, turns it into a destination size and announces
 * it on SignalReconfig. Failed picture and audio configuration writes end in Exit, which reports
 * to the producer once.
 */
#include "QVVideoStream/VideoStreamProducer/VSStreamingGate.h"

#include <cstring>
#include <iomanip>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "QVVideoStream/VideoStreamProducer/StreamingGateConfiguration.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSCryptor.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "base/ByteOrder.h"
#include "base/LogMessage.h"
#include "common/FacilityRegistry.h"
#include "common/QVSocket/QVUtilities.h"

using talk_base::SR_BLOCK;
using talk_base::SR_SUCCESS;
using talk_base::StreamResult;

VSStreamingGate::VSStreamingGate() = default;

VSStreamingGate::VSStreamingGate(const std::string& ivLibraryPath) : m_IVLibraryPath(ivLibraryPath) {}

VSStreamingGate::~VSStreamingGate() {
  // The stages that call in are gone before the producer deletes the gate.
  disconnect_all();
  // A slot whose sub-stream the hub did not supply stays null, so each pointer is tested before
  // its reference is given back.
  for (VideoLane& lane : m_Video) {
    if (lane.stream) lane.stream->Release();
  }
  if (m_pAudioStream) m_pAudioStream->Release();
  if (m_pAudioConfigStream) m_pAudioConfigStream->Release();
  if (m_pPaceStream) m_pPaceStream->Release();
}

bool VSStreamingGate::Init() {
  m_pBoard = static_cast<VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  if (m_pBoard == nullptr || m_pBoard->m_pFeatureBoard == nullptr) {
    LOG(LS_ERROR) << "VSStreamingGate::Init: no " << VSBulletinBoard::kObjectName;
    return false;
  }
  const QVFeatureBulletinBoard* feature = m_pBoard->m_pFeatureBoard;
  // Source and destination start equal, so the first record describes a full-size picture unless a
  // pace word changes it. The zeroed bit rate leaves the encoder at its default.
  m_VideoConfig = tVideoConfig{};
  m_VideoConfig.srcWidth = feature->m_Width;
  m_VideoConfig.srcHeight = feature->m_Height;
  m_VideoConfig.dstWidth = feature->m_Width;
  m_VideoConfig.dstHeight = feature->m_Height;
  m_VideoConfig.pixelDepth = static_cast<uint32_t>(m_pBoard->m_PixelDepth);
  m_VideoConfig.scale = 1.0f;
  return ReadOptions();
}

bool VSStreamingGate::ReadOptions() {
  StreamingGateConfiguration& options = StreamingGateConfiguration::Instance();
  m_bTagged = options.GetPaceControlMode() == StreamingGateConfiguration::kTaggedPictures;
  m_bEncryption = options.GetEncryption();
  // Without encryption m_pCryptor stays null, so it may be used only where m_bEncryption has been
  // tested.
  if (!m_bEncryption) return true;
  const std::string key = options.GetKey();
  m_pCryptor = m_IVLibraryPath.empty() ? std::make_unique<VSCryptor>(key.c_str())
                                       : std::make_unique<VSCryptor>(key.c_str(), m_IVLibraryPath);
  if (!m_pCryptor->HasValidKey()) {
    LOG(LS_ERROR) << "VSStreamingGate::Init: encryption is on but the key is not 32 or 64 hexadecimal digits";
    return false;
  }
  if (!m_pCryptor->HasIVLibrary()) {
    LOG(LS_ERROR) << "VSStreamingGate::Init: encryption is on but " << VSCryptor::kIVLibraryFileName
                  << " or its entry point is missing";
    return false;
  }
  return true;
}

bool VSStreamingGate::Init(bool video, bool sendMedia) {
  if (!Init()) return false;
  // The flags are set only after the plain Init succeeded. Until then m_bSendMedia is false and
  // OnDataReady drops everything.
  m_bVideo = video;
  m_bSendMedia = sendMedia;
  return true;
}

QVStream* VSStreamingGate::TakeStream(QVStreamHub* hub, unsigned type) {
  return hub->GetStream(type).release();  // the gate keeps the hub's reference
}

void VSStreamingGate::SetStreamHub(QVStreamHub* hub) {
  m_pHub = hub;
  if (hub == nullptr || m_pBoard == nullptr) return;
  // Any of these three may be null: sound or its configuration is then skipped, and PaceControl
  // goes on without reading.
  m_pAudioStream = TakeStream(hub, QVStreamType_Audio);
  m_pPaceStream = TakeStream(hub, QVStreamType_Alias2048);
  m_pAudioConfigStream = TakeStream(hub, QVStreamType_Alias4096);
  m_VideoStreamCount = 0;
  // The count is read anew for every sub-stream, as the feature may still
  // be settling it.
  for (int i = 0; i < kMaxVideoStreams && i < m_pBoard->m_pFeatureBoard->m_VideoStreams; ++i) {
    QVStream* stream = TakeStream(hub, QVVideoSubStreamType(i));
    // A missing sub-stream leaves its slot empty and does not shift the later ones, because the
    // slot number must equal the stripe index. With three wanted and the second missing, slots 0
    // and 2 are filled and the count is 2.
    if (stream == nullptr) continue;
    m_Video[i].stream = stream;
    m_Video[i].frame.resize(kInitialVideoFrameRoom);
    ++m_VideoStreamCount;
  }
}

void VSStreamingGate::Stop() {
  // Both flags go up before the close, so a read that wakes with SR_BLOCK finds m_bStopping set
  // and does not report a time-out. Setting m_bExiting here also keeps a later Exit from
  // signalling a deliberate stop as a failure.
  m_bStopping.store(true);
  m_bExiting.store(true);
  if (m_pPaceStream) m_pPaceStream->Close();
}

void VSStreamingGate::OnDataReady(int kind, void* payload) {
  if (!m_bSendMedia) return;
  // The mask removes the reconfiguration bit: kind 16 gives 0 and takes the picture path like kind
  // 0.
  switch (kind & kVSKind_MediumMask) {
    case kVSKind_Picture:
      if (m_bTagged) {
        SendVideoTagged(payload);
      } else {
        SendVideo(payload);
      }
      break;
    case kVSKind_Sound:
      SendAudio(payload);
      break;
    default:
      break;
  }
}

void VSStreamingGate::Exit() {
  // Several encoder threads may fail at the same moment; the exchange lets just the first of them
  // signal.
  if (m_bExiting.exchange(true)) return;
  LOG(LS_INFO) << "Streaming Gate exiting";
  SignalStateChanged(this, kState_Exiting);
}

// ---------------------------------------------------------------- pace control

VSStreamingGate::PaceRead VSStreamingGate::ReadPaceWord(uint32_t* word) {
  // A word may need several reads. After a time-out the next call resumes with the bytes still
  // missing, and `word` is written only once the word is complete.
  while (!m_PaceReader.Complete()) {
    if (m_bStopping.load()) return kPaceFailed;
    size_t got = 0;
    int error = 0;
    const StreamResult result =
        m_pPaceStream->ReadWithTimeout(m_PaceReader.Space(), m_PaceReader.Missing(), &got, &error, -1, 0);
    // Bytes of a word that a wake or time-out cut short are kept: dropping
    // them would shift every later word.
    m_PaceReader.Received(got);
    if (result == SR_SUCCESS) continue;
    if (result == SR_BLOCK) {
      if (m_bStopping.load()) return kPaceFailed;
      LOG(LS_ERROR) << "Wait pacecontrol msg timeout";
      return kPaceTimedOut;
    }
    // An error, or the receiver ended the stream: no more words will come.
    LOG(LS_ERROR) << " Read pacecontrol msg error:" << error;
    LOG(LS_ERROR) << "error - read pacecontrol. ret:" << -1;
    return kPaceFailed;
  }
  *word = m_PaceReader.TakeWord();
  LOG(LS_SENSITIVE) << "Get VSC's pacecontrol msg : 0x" << std::hex << *word << "...";
  return kPaceRead;
}

bool VSStreamingGate::PaceControl() {
  if (m_bStopping.load()) return false;
  uint32_t word = 0;
  if (m_pPaceStream) {
    const bool heading = m_pBoard->m_pFeatureBoard->m_bHeadingVideoFrame;
    bool read = true;
    // In heading mode the first two calls return without waiting, which lets two pictures run
    // ahead of the receiver. The third call raises the count to 3, sets it back to 2 and reads, as
    // does each later one, so the counter cannot grow during a long run.
    if (heading) {
      ++m_HeadingCount;
      if (m_HeadingCount <= 2) {
        read = false;
        word = kPaceNoChange;
      } else {
        m_HeadingCount = 2;
      }
    }
    if (read) {
      const PaceRead outcome = ReadPaceWord(&word);
      if (outcome == kPaceFailed) return false;
      // Outside heading mode a time-out leaves the word at 0, the value that is also applied when
      // there is no pace stream.
      if (outcome == kPaceTimedOut && heading) word = kPaceNoChange;
    }
  }
  LOG(LS_SENSITIVE) << "Pacecontrol msg : 0x" << std::hex << word << "...";
  const bool geometryChanged = VSPaceWordReader::Apply(word, &m_VideoConfig);
  // The first call sends a record whatever the word was, because the encoders open only on a
  // record with the Open bit. Nothing is open yet, so Release is not added.
  if (m_bFirstReconfig) {
    m_bFirstReconfig = false;
    m_VideoConfig.kind |= kVideoConfig_Open;
    SignalReconfig(&m_VideoConfig);
    LOG(LS_SENSITIVE) << "Change scale: src_w=" << m_VideoConfig.srcWidth << " h=" << m_VideoConfig.srcHeight
                      << " dst_w=" << m_VideoConfig.dstWidth << " h=" << m_VideoConfig.dstHeight
                      << " cur_w=" << m_VideoConfig.curWidth << " h=" << m_VideoConfig.curHeight;
    return true;
  }
  if (geometryChanged) {
    // Assigned, not or-ed, so that no bit of an earlier record survives. The encoder handles
    // Release before Open, which makes this a change of size.
    m_VideoConfig.kind = kVideoConfig_Release | kVideoConfig_Open;
    SignalReconfig(&m_VideoConfig);
  }
  return true;
}

// ---------------------------------------------------------------- pictures

void VSStreamingGate::PutWord(uint8_t* at, uint32_t value) { talk_base::PutLittleEndian32(at, value); }

bool VSStreamingGate::EncipherInPlace(uint8_t* payload, uint32_t length, uint32_t timeStamp) {
  unsigned char iv[VSCryptor::kIVSize] = {};
  // The time stamp and length must be the values written in the header, or the receiver cannot
  // arrive at the same IV.
  if (m_pCryptor->GetIV(iv, timeStamp, length) != 0) return false;
  if (length == 0) return true;
  const int length32 = static_cast<int>(length);
  // The ciphertext replaces the clear text in the same buffer. Any other result length counts as
  // failure, since the header already states the length.
  return m_pCryptor->Encrypt(payload, length32, payload, length32, iv) == length32;
}

void VSStreamingGate::SendVideo(void* record) { SendPicture(record, false); }

void VSStreamingGate::SendVideoTagged(void* record) { SendPicture(record, true); }

void VSStreamingGate::SendPicture(const void* record, bool tagged) {
  const tEncodedStripe* stripe = static_cast<const tEncodedStripe*>(record);
  if (stripe == nullptr || m_bStopping.load() || stripe->stripeIndex >= kMaxVideoStreams) return;
  VideoLane& lane = m_Video[stripe->stripeIndex];
  if (lane.stream == nullptr || lane.broken.load()) return;

  // A tagged size keeps its length in the low 24 bits. For 0x01000200 the length is 512 and the
  // frame 520 bytes, while the header carries the whole word.
  const uint32_t length = tagged ? (stripe->size & kTaggedLengthMask) : stripe->size;
  const size_t frameSize = kFrameHeaderSize + static_cast<size_t>(length);
  // Grows only for a picture larger than any before on this sub-stream.
  if (lane.frame.size() < frameSize) lane.frame.resize(frameSize);
  // Fetched after the resize, which may move the buffer.
  uint8_t* frame = lane.frame.data();
  // Bit 0 is cleared, so 1001 goes out as 1000. Header and IV both use this one value; reading the
  // clock twice could make them differ.
  const uint32_t timeStamp = static_cast<uint32_t>(GetTimeMs()) & ~1u;
  PutWord(frame, tagged ? stripe->size : length);
  PutWord(frame + 4, timeStamp);
  // An empty picture still goes out, as a header alone.
  if (length > 0) std::memcpy(frame + kFrameHeaderSize, stripe->data, length);

  if (!tagged && m_bEncryption && !EncipherInPlace(frame + kFrameHeaderSize, length, timeStamp)) {
    // Never the clear text in its place.
    LOG(LS_ERROR) << "VSStreamingGate: cannot encipher a video frame";
    Exit();
    return;
  }
  WritePicture(&lane, frameSize);
}

bool VSStreamingGate::WritePicture(VideoLane* lane, size_t frameSize) {
  size_t written = 0;
  int error = 0;
  const StreamResult result = lane->stream->WriteAll(lane->frame.data(), frameSize, &written, &error);
  if (result == SR_SUCCESS) return true;
  // A write that fails while the gate is stopping is expected and is not reported.
  if (m_bStopping.load()) return false;
  if (result == SR_BLOCK) {
    LOG(LS_ERROR) << "send video frame timeout";
    // Part of a frame may be on the wire: what follows would be read as
    // garbage, so this sub-stream carries nothing more and the run ends.
    lane->broken.store(true);
    Exit();
    return false;
  }
  LOG(LS_ERROR) << "send video frame error";
  Exit();
  return false;
}

// ---------------------------------------------------------------- sound

void VSStreamingGate::SendAudio(void* record) {
  const tEncodedAudioFrame* sound = static_cast<const tEncodedAudioFrame*>(record);
  if (sound == nullptr || sound->size == 0 || m_bExiting.load() || m_pAudioStream == nullptr) return;
  // m_AudioFrame has a fixed size, so a larger frame is dropped whole before the copy and the run
  // goes on.
  if (sound->size > kAudioPayloadLimit) {
    LOG(LS_ERROR) << "VSStreamingGate: audio frame of " << sound->size << " bytes not sent";
    return;
  }
  uint32_t timeStamp = sound->timeStamp;
  // Without lip sync the times count from the first frame: stamps 5000 and 5020 go out as 0 and
  // 20. As 0 means unset, a first stamp of 0 leaves the choice of base to the next frame.
  if (!m_pBoard->m_pFeatureBoard->m_bLipSync) {
    if (m_AudioTimeBase == 0) m_AudioTimeBase = sound->timeStamp;
    timeStamp = sound->timeStamp - m_AudioTimeBase;
  }
  PutWord(m_AudioFrame, sound->size);
  PutWord(m_AudioFrame + 4, timeStamp);
  uint8_t* payload = m_AudioFrame + kFrameHeaderSize;
  std::memcpy(payload, sound->data, sound->size);
  // The IV comes from the time stamp the header carries, which is all the
  // receiver has to recompute it.
  if (m_bEncryption && !EncipherInPlace(payload, sound->size, timeStamp)) {
    LOG(LS_ERROR) << "VSStreamingGate: cannot encipher an audio frame";
    return;
  }
  size_t written = 0;
  int error = 0;
  // A lost sound frame is only logged; unlike a failed picture write it does not end the run.
  if (m_pAudioStream->WriteAll(m_AudioFrame, kFrameHeaderSize + sound->size, &written, &error) != SR_SUCCESS) {
    LOG(LS_ERROR) << "send audio frame error";
  }
}

void VSStreamingGate::SendAudioTagged(void* record) { SendAudio(record); }

void VSStreamingGate::OnAudioConfig(tAudioClientSetting* setting) {
  if (m_pAudioConfigStream == nullptr || setting == nullptr) return;
  const uint32_t rate = static_cast<uint32_t>(setting->samplesPerSec);
  const uint16_t bits = static_cast<uint16_t>(setting->bitsPerSample);
  const uint16_t frame = static_cast<uint16_t>(setting->frameSize);
  uint8_t message[kAudioConfigSize];
  // This message is big-endian, unlike the frame headers. A rate of 48000 with 16 bits and a frame
  // size of 960 becomes 00 00 BB 80 00 10 03 C0.
  talk_base::PutBigEndian32(message, rate);
  talk_base::PutBigEndian16(message + 4, bits);
  talk_base::PutBigEndian16(message + 6, frame);
  size_t written = 0;
  int error = 0;
  if (m_pAudioConfigStream->WriteWithTimeout(message, sizeof(message), &written, &error,
                                             kAudioConfigTimeoutSeconds) != SR_SUCCESS) {
    LOG(LS_ERROR) << "send audio config error";
    Exit();
  }
}
