#ifndef QVCAM_QVPUSHCAM_H_
#define QVCAM_QVPUSHCAM_H_

#include <atomic>
#include <memory>
#include <string>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "common/QVNotification.h"

class AudioRender;
class Cam;
class QVVideoConsumerStreamer;
class QVVideoStreamer;
class VideoFrameRender;

// The pushed camera ("QV_Feature_PushCam"): on the requesting side it
// captures this computer's camera and microphone and streams them to the
// receiver at 10 pictures a second; on the host side it prepares a
// consuming streamer and waits for "Notification_Command" 101 (prepare) and
// 102 (start). Its pipeline's end leaves it in state 1007.
//
// Commands may be posted on any thread (the user interface's, typically);
// they run on the owner thread given to Init, and a feature that is gone
// is never called: its registration is removed, waiting for a delivery in
// flight, and its pending commands are cleared.
class QVPushCam : public QVPlayerFeature, public QVNotification {
 public:
  static constexpr const char* kFacilityName = "QV_Feature_PushCam";
  static constexpr const char* kCommandNotification = "Notification_Command";
  static constexpr const char* kRequestInit = "Notification_Feature_Request_Init";
  static constexpr const char* kRequestPlay = "Notification_Feature_Request_Play";
  static constexpr int kCommandPrepare = 101;
  static constexpr int kCommandStart = 102;
  static constexpr unsigned kSupportedOptions = 310;
  static constexpr unsigned kDefaultOptions = 2;

  // Reads the picture size from a camera source made for the moment.
  QVPushCam();
  ~QVPushCam() override;

  void OnMessage(talk_base::Message* msg) override;
  bool Init(talk_base::Thread* owner, bool host, QVPlayerBulletinBoard* identity) override;
  void SetStreamHub(QVStreamHub* hub) override;
  bool Play() override;
  void Suspend() override;
  void Resume() override;
  void StartStreaming() override;
  void Stop() override;
  unsigned GetSupportedOptions() override { return kSupportedOptions; }
  unsigned GetDefaultOptions() override { return kDefaultOptions; }
  void GetVideoSize(int* width, unsigned* height) override;
  void SetOptions(unsigned options) override;
  void SetVideoSize(int width, int height) override;
  bool QueryVideoSize(bool wanted, int* width, int* height) override;
  unsigned GetRequirement() override;
  bool SetRequirement(unsigned peer, unsigned* agreed) override;
  bool IsPlaying() override { return m_State.load() == kStateRunning; }
  void QueryStreamFlags(unsigned* mask) override;
  void OnStreamsOpened(unsigned opened) override { m_OpenedStreams = opened; }
  void OnStreamerStateChanged(void* streamer, int state) override;

  void OnNotification(const std::string& name, QVObjMap& data) override;

  const QVFeatureBulletinBoard& GetBoard() const { return m_Board; }
  int GetState() const { return m_State.load(); }
  bool IsConsumerReady() const { return m_bConsumerReady; }

 private:
  void ReadResolution();
  void EndOnPipelineExit();
  bool BuildProducer();
  bool PrepareHost();
  bool PrepareConsumer();
  void StartHost();
  void RunCommand(int command);
  void ReleasePipeline();
  void StopStreamers();

  QVFeatureBulletinBoard m_Board;
  std::unique_ptr<Cam> m_pCam;
  QVVideoStreamer* m_pStreamer = nullptr;         // ended by its Stop, never deleted
  QVVideoConsumerStreamer* m_pConsumer = nullptr;  // the host side's; ended by its Stop
  VideoFrameRender* m_pVideoRender = nullptr;      // this feature's source's, not owned
  AudioRender* m_pAudioRender = nullptr;
  unsigned m_OpenedStreams = 0;
  talk_base::Thread* m_pOwner = nullptr;  // not owned
  std::atomic<int> m_State{kStateCreated};
  bool m_bHostMode = false;
  bool m_bConsumerReady = false;
  bool m_bCommandsRegistered = false;
};

#endif  // QVCAM_QVPUSHCAM_H_
