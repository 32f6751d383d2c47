/*
 * Drives the desktop feature through one play on this machine. Play names the sound output,
 * connects the two streams, then creates, configures and starts the feature; Stop undoes this and
 * also serves the destructor. The execution thread runs for the object's whole life, because the
 * feature is handed its address, as it is those of the hub and the identity.
 */
#include "bench/lipsync/PushDesktopSender.h"

#include "QVDesktop/QVPushDesktop.h"
#include "QVDesktop/SFAudioReaderConfiguration.h"
#include "QVPlayer/QVStreamType.h"
#include "base/ScopedCurrentThread.h"
#include "base/SocketAddress.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"

namespace lipsync {

namespace {

constexpr const char kLoopbackDevice[] = "Soundflower (2ch)";

// The value travels under the key "VALUE" in the notification's data, and the option's key is the
// notification's name.
void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

}  // namespace

PushDesktopSender::PushDesktopSender() { m_Execution.Start(); }

// The feature goes before the thread it was initialized with is stopped.
PushDesktopSender::~PushDesktopSender() {
  Stop();
  m_Execution.Stop();
}

// On failure whatever was already set up stays in place until Stop or the destructor clears it.
bool PushDesktopSender::Play(int receptionPort, unsigned requirements, std::string* error) {
  PostOption(SFAudioReaderConfiguration::kSystemSoundOutput, QVObj(kLoopbackDevice));
  int code = 0;
  // For a reception port of 5000 the pictures go to 5001 and the sound to 5002; if the first
  // connection fails the second is not tried.
  if (m_Hub.RequestConnectedStream(QVStreamType_VideoSub0, talk_base::SocketAddress("127.0.0.1", receptionPort + 1),
                                   &code) == nullptr ||
      m_Hub.RequestConnectedStream(QVStreamType_Audio, talk_base::SocketAddress("127.0.0.1", receptionPort + 2),
                                   &code) == nullptr) {
    *error = "cannot connect to the receiver's streams";
    return false;
  }
  m_pFeature = static_cast<QVPlayerFeature*>(FacilityRegistry::Instance()->Create(QVPushDesktop::kFacilityName));
  if (m_pFeature == nullptr) {
    *error = "no pushed desktop in this build";
    return false;
  }
  // Receives what the feature agreed to; Play does not act on it.
  unsigned agreed = 0;
  m_pFeature->SetRequirement(requirements, &agreed);
  m_pFeature->SetOptions(m_pFeature->GetDefaultOptions());
  m_pFeature->SetVideoSize(0, 0);
  // The hub already holds both connections here, before Init and Play.
  m_pFeature->SetStreamHub(&m_Hub);
  // The stage workers report to the execution thread, as in a play.
  talk_base::ScopedCurrentThread reporting(&m_Execution);
  // Play is called only if Init succeeded, and either failure gives the same error.
  if (!m_pFeature->Init(&m_Execution, false, &m_Identity) || !m_pFeature->Play()) {
    *error = "the pushed desktop did not start";
    return false;
  }
  return true;
}

void PushDesktopSender::Stop() {
  // Null before a play, after a failed creation and after an earlier Stop, so calling Stop again
  // deletes nothing twice.
  if (m_pFeature != nullptr) {
    m_pFeature->Stop();
    delete m_pFeature;
    m_pFeature = nullptr;
  }
  m_Hub.CloseAll();
  PostOption(SFAudioReaderConfiguration::kSystemSoundOutput, QVObj(""));
}

}  // namespace lipsync
