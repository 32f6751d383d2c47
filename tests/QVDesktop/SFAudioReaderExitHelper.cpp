// A process that has the system sound reader switch the default devices
// and then ends without stopping it, for the exit-path tests:
//   sfaudioreader_exit_helper <server address> <exit|wait> <ready file>
// "exit" calls exit(0) once recording runs; "wait" waits for a signal.
// The ready file is written once the defaults are switched.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QVDesktop/SFAudioReader.h"
#include "common/NotificationManager.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <server address> <exit|wait> <ready file>\n", argv[0]);
    return 2;
  }
  QVObjMap option;
  option["VALUE"] = QVObj(std::string("Soundflower (2ch)"));
  NotificationManager::Instance()->PostNotification("QV_VSP_System_Sound_Output", option);

  qvplatform::PulseAudioDeviceSet::Options server;
  server.serverAddress = argv[1];
  // Never stopped or deleted: the process ends with the reader running.
  auto* reader = new SFAudioReader(server);
  if (!reader->Init()) return 3;
  reader->Start();
  if (FILE* ready = std::fopen(argv[3], "w")) {
    std::fputs("ready\n", ready);
    std::fclose(ready);
  }
  if (std::string(argv[2]) == "exit") std::exit(0);
  for (;;) pause();
}
