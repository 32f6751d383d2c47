/*
 * Keeps the camera name and data folder as text options and passes option changes to whichever
 * reader is attached. A static instance adds both options during static initialisation. Attaching,
 * detaching and forwarding share one mutex.
 */
#include "QVCam/MacCamVideoFrameReaderConfig.h"

#include <unistd.h>

#include <climits>

#include "QVCam/MacCamVideoFrameReader.h"

namespace {

MacCamVideoFrameReaderConfig g_macCamVideoFrameReaderConfig;

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return ".";
  const std::string executable(path, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  // "/opt/qv/bin/qvsender" gives "/opt/qv/bin".
  return slash == std::string::npos ? "." : executable.substr(0, slash);
}

}  // namespace

MacCamVideoFrameReaderConfig& MacCamVideoFrameReaderConfig::Instance() { return g_macCamVideoFrameReaderConfig; }

MacCamVideoFrameReaderConfig::MacCamVideoFrameReaderConfig() {
  AddOption(kVideoSource, QVObj(""));
  AddOption(kDataFolder, QVObj(DefaultDataFolder()));
}

MacCamVideoFrameReaderConfig::~MacCamVideoFrameReaderConfig() {
  RemoveOption(kVideoSource);
  RemoveOption(kDataFolder);
}

std::string MacCamVideoFrameReaderConfig::GetText(const std::string& name) {
  const QVObj value = GetOption(name);
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}

// As installed: <prefix>/bin/qvsender and <prefix>/share/qvsender; the build
// tree copies the data to the same place relative to its executables.
std::string MacCamVideoFrameReaderConfig::DefaultDataFolder() { return ExecutableFolder() + "/../share/qvsender"; }

void MacCamVideoFrameReaderConfig::AttachReader(MacCamVideoFrameReader* reader) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  m_pReader = reader;
}

void MacCamVideoFrameReaderConfig::DetachReader(MacCamVideoFrameReader* reader) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  // A late detach by an older reader leaves a newer one attached.
  if (m_pReader == reader) m_pReader = nullptr;
}

void MacCamVideoFrameReaderConfig::OnOptionChanged(const std::string& name, const QVObj& value) {
  std::lock_guard<std::mutex> lock(m_ReaderMutex);
  // The reader is called with the mutex held, so its OnConfigChanged must not attach or detach:
  // std::mutex is not recursive and would deadlock.
  if (m_pReader) m_pReader->OnConfigChanged(name, value);
}
