/*
 * Brings up the private X server that capture runs grab from, and runs this same program a second
 * time as the painter of its picture. Start comes first: it sets the log directory and the server
 * that the other methods use, and installs the display services. StartPainting and StopPainting
 * can then alternate, with one painter at a time. The painter is a separate process, so it reports
 * that it is ready through a file.
 */
#include "bench/pipeline/CaptureScreen.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "QVDesktop/DesktopDisplayServices.h"
#include "bench/pipeline/ProcessProbe.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/support/XServerFixture.h"

namespace qvbench {

namespace {

constexpr int kPainterReadyLimitMs = 60000;

std::string ThisProgram() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the returned size sets the string's length; a failure
  // gives -1 and so an empty string.
  const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return size > 0 ? std::string(path, static_cast<size_t>(size)) : std::string();
}

}  // namespace

CaptureScreen::CaptureScreen() = default;

CaptureScreen::~CaptureScreen() {
  // Members are destroyed after this body, so the painter ends and the services are uninstalled
  // while the server still runs.
  StopPainting();
  DesktopDisplayServices::Uninstall();
}

bool CaptureScreen::Start(bool useXorg, const std::string& logDir) {
  m_LogDir = logDir;
  m_ServerName = useXorg ? "Xorg dummy" : "Xvfb";
  try {
    m_Server = useXorg ? qvtest::XServer::StartXorgDummy() : qvtest::XServer::StartXvfb({kWidth, kHeight});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X server: %s\n", error.what());
    return false;
  }
  std::shared_ptr<qvplatform::DisplayServices> services = qvplatform::X11DisplayServices::Open(m_Server->Display());
  if (!services) {
    std::fprintf(stderr, "no display services on %s\n", m_Server->Display().c_str());
    return false;
  }
  DesktopDisplayServices::Install(services);
  return true;
}

bool CaptureScreen::StartPainting(int paintRate, int pictures) {
  const std::string ready = m_LogDir + "/painter.ready";
  // A file left by an earlier painter would end the wait below at once.
  unlink(ready.c_str());
  const std::vector<std::string> command = {ThisProgram(), "--paint", Display(), "--paint-rate",
                                            std::to_string(paintRate), "--pool", std::to_string(pictures),
                                            "--paint-ready", ready};
  if (!m_Painter.Start(command, false, m_LogDir + "/painter.log")) return false;
  // Widened before multiplying: 60000 ms is 60,000,000,000 ns, which does not fit in an int.
  const int64_t deadline = NowNs() + static_cast<int64_t>(kPainterReadyLimitMs) * 1000000;
  while (access(ready.c_str(), F_OK) != 0) {
    if (NowNs() > deadline) {
      std::fprintf(stderr, "the painter did not start, see %s/painter.log\n", m_LogDir.c_str());
      m_Painter.Terminate();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void CaptureScreen::StopPainting() { m_Painter.Terminate(); }

const std::string& CaptureScreen::Display() const { return m_Server->Display(); }

pid_t CaptureScreen::ServerPid() const { return m_Server->Pid(); }

}  // namespace qvbench
