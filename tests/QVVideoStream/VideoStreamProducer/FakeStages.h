/*
 * Replaces the stages of the stream producer with fakes that a test can build by name and observe.
 * While a Factory exists, the registry can create each fake in a succeeding and a failing variant.
 * The fakes report through global variables: how many are alive, the latest instance of some
 * kinds, what they found in the build context during Init, and the bytes that reached a
 * transmitter. Nothing here resets these globals, so their contents carry over from one build to
 * the next.
 */
#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_FAKESTAGES_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_FAKESTAGES_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSAudioEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSAudioReader.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxer.h"
#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "QVVideoStream/VideoStreamProducer/VSTransmitter.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoder.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoReader.h"
#include "common/Event.h"
#include "common/FacilityFactory.h"
#include "common/FacilityRegistry.h"

// Stages that do nothing but count themselves, note whether the build
// context was published while they were initialised, and fail their Init
// when made under a name ending in "_Failing".
namespace fake_stages {

// The values index both g_Live and Factory::kNames, so the order must match the names there, and
// kKinds has to stay last because it gives the array its size.
enum Kind { kAudioReader, kAudioEncoder, kVideoReader, kVideoEncoder, kMuxer, kTransmitter, kKinds };

inline std::atomic<int> g_Live[kKinds];
inline std::atomic<int> g_InitsWithoutBoard{0};
inline std::atomic<bool> g_MuxerAudio{false};
// The constructors set these pointers and no destructor clears them, so one may be followed only
// while its stage is still alive.
inline std::atomic<VSVideoEncoder*> g_LastVideoEncoder{nullptr};
inline std::atomic<VSVideoReader*> g_LastVideoReader{nullptr};
inline std::atomic<VSTransmitter*> g_LastTransmitter{nullptr};
inline std::atomic<int> g_TransmitterData{0};
// The sound the fake reader announces; a case may change it before a build.
inline tAudioConfig g_AudioReaderConfig{44100, 16, 2, 4, 512, 0};
inline std::atomic<VSAudioReader*> g_LastAudioReader{nullptr};
// The transport stream bytes the fake transmitters got from a muxer.
inline std::mutex g_MuxedBytesMutex;
// Blocks are appended one after another from whichever transmitter receives them; hold
// g_MuxedBytesMutex to read or clear it.
inline std::vector<uint8_t> g_MuxedBytes;

// The play's picture rate as each picture stage (reader, encoder, muxer)
// found it in the build context, in the order of their Init.
inline std::mutex g_RatesMutex;
inline std::vector<VSPictureRate> g_RatesSeen;

// Stores a copy of the rate, which stays valid after the board is gone. Without a published board
// nothing is added, so the list can be shorter than the number of Inits.
inline void NoteRate() {
  const auto* board = static_cast<const VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  std::lock_guard<std::mutex> lock(g_RatesMutex);
  if (board) g_RatesSeen.push_back(board->m_PictureRate);
}

// Hands its argument back unchanged, so an Init can note the board and return its outcome in one
// step, whether it succeeds or fails.
inline bool NoteInit(bool succeed) {
  if (FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName) == nullptr) ++g_InitsWithoutBoard;
  return succeed;
}

// The counters are loaded one by one, so the sum is exact only while no stage is being made or
// destroyed.
inline int LiveStages() {
  int live = 0;
  for (const auto& count : g_Live) live += count.load();
  return live;
}

// Counts from construction, so a stage whose Init failed stays counted until it is deleted. As the
// second base of each fake it is destroyed before the first, so the count drops while the real
// stage class's destructor has yet to run.
template <Kind K>
struct Counted {
  Counted() { ++g_Live[K]; }
  ~Counted() { --g_Live[K]; }
};

// A worker that idles until it is destroyed.
#define FAKE_IDLE_WORKER                          \
  void DoWork() override { m_Stop.Wait(-1); }     \
  void OnWorkStop() override { m_Stop.Set(); }    \
  Event m_Stop{true, false};

class AudioReaderStage : public VSAudioReader, Counted<kAudioReader> {
 public:
  explicit AudioReaderStage(bool succeed) : m_bSucceed(succeed) { g_LastAudioReader = this; }
  bool Init(AudioReader*) override {
    // Read at Init and not in the constructor, so a change to the global still counts until then.
    m_AudioConfig = g_AudioReaderConfig;
    return NoteInit(m_bSucceed);
  }
  void Attach(AudioReader*) override {}
  void OnSourceStateChanged(void*, int) override {}

 protected:
  FAKE_IDLE_WORKER
  bool m_bSucceed;
};

class AudioEncoderStage : public VSAudioEncoder, Counted<kAudioEncoder> {
 public:
  explicit AudioEncoderStage(bool succeed) : m_bSucceed(succeed) {}
  // Succeeds only if the first configuration value was set to 44100 before Init, which is what the
  // fake reader announces by default. The board is noted even when this check fails.
  bool Init() override { return NoteInit(m_bSucceed && m_AudioConfig[0] == 44100); }
  void Start() override {}
  void Stop(bool deleteSelf) override {
    // The stage frees itself here, so it must have been made with new and the caller must not
    // touch it afterwards.
    if (deleteSelf) delete this;
  }
  bool m_bSucceed;
};

class VideoReaderStage : public VSVideoReader, Counted<kVideoReader> {
 public:
  explicit VideoReaderStage(bool succeed) : m_bSucceed(succeed) { g_LastVideoReader = this; }
  bool Init(VideoFrameReader* source) override {
    NoteRate();
    // The board is noted first in either case; the real Init is skipped when the fake is meant to
    // fail.
    return NoteInit(m_bSucceed) && VSVideoReader::Init(source);
  }
  void OnReconfig(int, void*) override {}
  // A stage of this run ends on its own.
  void ReportExit() { SignalStateChanged(this, kState_Exiting); }

 protected:
  void Prepare() override {}
  FAKE_IDLE_WORKER
  bool m_bSucceed;
};

class VideoEncoderStage : public VSVideoEncoder, Counted<kVideoEncoder> {
 public:
  explicit VideoEncoderStage(bool succeed) : m_bSucceed(succeed) { g_LastVideoEncoder = this; }
  bool Init() override {
    NoteRate();
    return NoteInit(m_bSucceed);
  }
  void OnReconfig(tVideoConfig*) override {}
  VSPFilter* Filter() const { return m_pFilter; }

 protected:
  FAKE_IDLE_WORKER
  bool m_bSucceed;
};

class MuxerStage : public VSMuxer, Counted<kMuxer> {
 public:
  explicit MuxerStage(bool succeed) : m_bSucceed(succeed) {}
  bool Init(bool, bool audio) override {
    g_MuxerAudio = audio;
    NoteRate();
    return NoteInit(m_bSucceed);
  }
  bool m_bSucceed;
};

class TransmitterStage : public VSTransmitter, Counted<kTransmitter> {
 public:
  explicit TransmitterStage(bool succeed) : m_bSucceed(succeed) { g_LastTransmitter = this; }
  bool Init() override { return NoteInit(m_bSucceed); }
  void OnDataReady(int kind, void* payload) override {
    // Counts every delivery, including those that the next line drops because they are not marked
    // as muxed or have no payload.
    ++g_TransmitterData;
    if (!(kind & VSMuxerffmpeg::kKindMuxed) || payload == nullptr) return;
    const auto* block = static_cast<const tEncodedStripe*>(payload);
    std::lock_guard<std::mutex> lock(g_MuxedBytesMutex);
    g_MuxedBytes.insert(g_MuxedBytes.end(), block->data, block->data + block->size);
  }
  bool m_bSucceed;
};

#undef FAKE_IDLE_WORKER

// Registers "Test_<Stage>" and "Test_<Stage>_Failing" for every fake.
class Factory : public FacilityFactory {
 public:
  // In the order of Kind, because Create looks a name up by its enum value.
  static constexpr const char* kNames[] = {"Test_AudioReader",  "Test_AudioEncoder", "Test_VideoReader",
                                           "Test_VideoEncoder", "Test_Muxer",        "Test_Transmitter"};
  // The registry is given this object itself, so the factory has to live as long as stages are to
  // be made; the destructor takes the same names out again.
  Factory() {
    for (const char* name : kNames) {
      FacilityRegistry::Instance()->RegisterFactory(name, this);
      FacilityRegistry::Instance()->RegisterFactory(std::string(name) + "_Failing", this);
    }
  }
  ~Factory() override {
    for (const char* name : kNames) {
      FacilityRegistry::Instance()->UnregisterFactory(name);
      FacilityRegistry::Instance()->UnregisterFactory(std::string(name) + "_Failing");
    }
  }
  void* Create(const std::string& name) override {
    const bool succeed = name.find("_Failing") == std::string::npos;
    // "_Failing" is 8 characters long, so "Test_Muxer_Failing" becomes "Test_Muxer".
    const std::string base = succeed ? name : name.substr(0, name.size() - 8);
    // The cast to the stage class comes before the conversion to void*, because a caller can only
    // cast back to the type the pointer had at that moment, and with several bases the addresses
    // may differ.
    if (base == kNames[kAudioReader]) return static_cast<VSAudioReader*>(new AudioReaderStage(succeed));
    if (base == kNames[kAudioEncoder]) return static_cast<VSAudioEncoder*>(new AudioEncoderStage(succeed));
    if (base == kNames[kVideoReader]) return static_cast<VSVideoReader*>(new VideoReaderStage(succeed));
    if (base == kNames[kVideoEncoder]) return static_cast<VSVideoEncoder*>(new VideoEncoderStage(succeed));
    if (base == kNames[kMuxer]) return static_cast<VSMuxer*>(new MuxerStage(succeed));
    if (base == kNames[kTransmitter]) return static_cast<VSTransmitter*>(new TransmitterStage(succeed));
    return nullptr;
  }
};

}  // namespace fake_stages

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_FAKESTAGES_H_
