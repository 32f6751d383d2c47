// The screen of capture mode: a private X server (Xvfb, or Xorg with the
// dummy driver) of 1920x1080 for the whole benchmark, installed as the
// desktop's display services, and the painter that moves its picture while
// a side grabs it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "bench/pipeline/ChildProcess.h"

namespace qvtest {
class XServer;
}

namespace qvbench {

class CaptureScreen {
 public:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  CaptureScreen();
  ~CaptureScreen();
  CaptureScreen(const CaptureScreen&) = delete;
  CaptureScreen& operator=(const CaptureScreen&) = delete;

  // Starts the server and installs its display services; false (with a
  // message) when either fails.
  bool Start(bool useXorg, const std::string& logDir);
  // Starts the painter (this program, `paintRate` pictures a second) and
  // waits until its first picture is on the screen.
  bool StartPainting(int paintRate, int pictures);
  void StopPainting();

  const std::string& Display() const;
  pid_t ServerPid() const;
  const std::string& ServerName() const { return m_ServerName; }

 private:
  std::unique_ptr<qvtest::XServer> m_Server;
  std::string m_ServerName;
  std::string m_LogDir;
  ChildProcess m_Painter;
};

}  // namespace qvbench
