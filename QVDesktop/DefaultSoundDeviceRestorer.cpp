#include "QVDesktop/DefaultSoundDeviceRestorer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/LogMessage.h"
#include "platform/audio/AudioDeviceSet.h"

namespace {

// The signal handler's only channel to the watcher thread.
int g_signalPipe[2] = {-1, -1};

const int kHookedSignals[] = {SIGTERM, SIGINT};

}  // namespace

DefaultSoundDeviceRestorer& DefaultSoundDeviceRestorer::Instance() {
  // Never destroyed: the exit handler may run after static destructors.
  static DefaultSoundDeviceRestorer* instance = new DefaultSoundDeviceRestorer;
  return *instance;
}

void DefaultSoundDeviceRestorer::Arm(qvplatform::AudioDeviceSet* devices, const std::string& input,
                                     const std::string& output) {
  static std::once_flag hooks;
  std::call_once(hooks, &DefaultSoundDeviceRestorer::InstallHooks);
  std::lock_guard<std::mutex> lock(m_Mutex);
  for (Record& record : m_Records) {
    if (record.devices != devices) continue;
    record.input = input;
    record.output = output;
    return;
  }
  m_Records.push_back({devices, input, output});
}

void DefaultSoundDeviceRestorer::Disarm(qvplatform::AudioDeviceSet* devices) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Records.erase(std::remove_if(m_Records.begin(), m_Records.end(),
                                 [devices](const Record& record) { return record.devices == devices; }),
                  m_Records.end());
}

void DefaultSoundDeviceRestorer::RestoreAll() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  // The latest switch first, so the oldest saved defaults win.
  for (auto record = m_Records.rbegin(); record != m_Records.rend(); ++record) {
    LOG(LS_INFO) << "AudioReader - restoring the default sound devices at exit";
    if (!record->input.empty()) record->devices->SetDefaultDevice(qvplatform::AudioDirection::Input, record->input);
    if (!record->output.empty())
      record->devices->SetDefaultDevice(qvplatform::AudioDirection::Output, record->output);
  }
  m_Records.clear();
}

void DefaultSoundDeviceRestorer::InstallHooks() {
  std::atexit(&DefaultSoundDeviceRestorer::OnExit);
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    LOG(LS_ERROR) << "AudioReader - no pipe for the signal hook; only exit restores the sound devices";
    return;
  }
  // Detached: it blocks on the pipe for the rest of the process.
  std::thread(&DefaultSoundDeviceRestorer::WatchSignals).detach();
  for (int hooked : kHookedSignals) {
    struct sigaction current {};
    if (sigaction(hooked, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &DefaultSoundDeviceRestorer::OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(hooked, &action, nullptr);
  }
}

void DefaultSoundDeviceRestorer::OnExit() { Instance().RestoreAll(); }

void DefaultSoundDeviceRestorer::OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (write(g_signalPipe[1], &number, 1) != 1) {
    // Nothing else is safe here: end as the signal would have.
    ::signal(signal, SIG_DFL);
    raise(signal);
  }
  errno = saved;
}

void DefaultSoundDeviceRestorer::WatchSignals() {
  unsigned char number = 0;
  ssize_t got;
  do {
    got = read(g_signalPipe[0], &number, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return;
  Instance().RestoreAll();
  ::signal(number, SIG_DFL);
  raise(number);
}
