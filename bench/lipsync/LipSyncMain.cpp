// qv_bench_lipsync: whether the sound of a moment and the picture of the
// same moment reach the receiver together. The pushed desktop plays a
// private X screen and the loopback device of a private PulseAudio server
// to the receiver emulator on loopback; again and again the screen is
// flashed and a tone is heard at the same instant, and the receiver's
// dumps are decoded (the pictures by ffmpeg, AAC sound by libavcodec, CELT
// by its frames' lengths) to find when the first flashed picture and the
// tone's onset arrived, and what their time stamps say. The sound comes on
// a stream of its own (CELT, AAC) or muxed with the pictures into a
// transport stream. Markdown on standard output; see bench/README.md.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QVDesktop/DesktopDisplayServices.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "bench/lipsync/LipSyncReport.h"
#include "bench/lipsync/LipSyncRun.h"
#include "bench/lipsync/ScreenFlasher.h"
#include "platform/display/X11DisplayServices.h"
#include "tests/support/XServerFixture.h"

namespace {

struct Options {
  int repetitions = 3;
  int events = 20;
  int periodMs = 1500;
  int playerLatencyMs = 0;
  int width = 1280;
  int height = 720;
  bool xorg = false;
  bool verbose = false;
  lipsync::SoundForm sound = lipsync::SoundForm::kCelt;
  std::vector<std::string> scenarios{"playing", "at-play"};
  std::string keepDir;
};

void PrintUsage() {
  std::fprintf(stderr,
               "usage: qv_bench_lipsync [--repetitions N] [--events N] [--period-ms N]\n"
               "                        [--scenarios playing,at-play] [--player-latency-ms N]\n"
               "                        [--size WxH] [--xorg] [--aac | --ts] [--keep-dumps DIR] [--verbose]\n"
               "  --aac: the receiver asks for AAC sound (default: CELT)\n"
               "  --ts: the receiver asks for the transport stream with AAC sound muxed in\n"
               "  --player-latency-ms 0 (the default): the player leaves its buffering to the server\n");
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--xorg") {
      options->xorg = true;
    } else if (arg == "--aac") {
      options->sound = lipsync::SoundForm::kAac;
    } else if (arg == "--ts") {
      options->sound = lipsync::SoundForm::kTransportStream;
    } else if (arg == "--verbose") {
      options->verbose = true;
    } else if (!hasValue) {
      return false;
    } else if (arg == "--repetitions") {
      options->repetitions = std::atoi(argv[++i]);
    } else if (arg == "--events") {
      options->events = std::atoi(argv[++i]);
    } else if (arg == "--period-ms") {
      options->periodMs = std::atoi(argv[++i]);
    } else if (arg == "--player-latency-ms") {
      options->playerLatencyMs = std::atoi(argv[++i]);
    } else if (arg == "--scenarios") {
      options->scenarios = Split(argv[++i]);
    } else if (arg == "--keep-dumps") {
      options->keepDir = argv[++i];
    } else if (arg == "--size") {
      if (std::sscanf(argv[++i], "%dx%d", &options->width, &options->height) != 2) return false;
    } else {
      return false;
    }
  }
  for (const std::string& scenario : options->scenarios) {
    if (scenario != "playing" && scenario != "at-play") return false;
  }
  return options->repetitions > 0 && options->events > 0 && options->periodMs >= 600 && options->width > 0 &&
         options->height > 0 && options->playerLatencyMs >= 0;
}

const char* SoundName(lipsync::SoundForm sound) {
  switch (sound) {
    case lipsync::SoundForm::kAac:
      return "AAC";
    case lipsync::SoundForm::kTransportStream:
      return "AAC muxed into the transport stream";
    case lipsync::SoundForm::kCelt:
      break;
  }
  return "CELT";
}

std::string Describe(const Options& options) {
  const std::string buffering =
      options.playerLatencyMs > 0 ? std::to_string(options.playerLatencyMs) + " ms" : "the server's default";
  char text[512];
  std::snprintf(text, sizeof(text),
                "%s %dx%d; %s sound; %d events a run, one every %d ms; %d repetitions of each scenario; the "
                "player's buffering: %s",
                options.xorg ? "Xorg dummy" : "Xvfb", options.width, options.height, SoundName(options.sound),
                options.events, options.periodMs, options.repetitions, buffering.c_str());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  talk_base::LogMessage::LogToDebug(options.verbose ? talk_base::LS_INFO : talk_base::LS_WARNING);
  talk_base::ThreadManager::WrapCurrentThread();

  std::unique_ptr<qvtest::XServer> screen;
  try {
    screen = options.xorg ? qvtest::XServer::StartXorgDummy({{options.width, options.height}})
                          : qvtest::XServer::StartXvfb({options.width, options.height});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "no X server: %s\n", error.what());
    return 1;
  }
  std::shared_ptr<qvplatform::DisplayServices> services = qvplatform::X11DisplayServices::Open(screen->Display());
  lipsync::ScreenFlasher flasher;
  if (!services || !flasher.Open(screen->Display())) {
    std::fprintf(stderr, "cannot use the display %s\n", screen->Display().c_str());
    return 1;
  }
  DesktopDisplayServices::Install(services);

  lipsync::LipSyncReport::PrintMachine(Describe(options));
  std::vector<lipsync::RunFigures> runs;
  for (int repetition = 1; repetition <= options.repetitions; ++repetition) {
    for (const std::string& scenario : options.scenarios) {
      lipsync::RunSettings settings;
      settings.scenario = scenario;
      settings.repetition = repetition;
      settings.events = options.events;
      settings.periodMs = options.periodMs;
      settings.playerLatencyMs = options.playerLatencyMs;
      settings.keepDir = options.keepDir;
      settings.sound = options.sound;
      runs.push_back(lipsync::LipSyncRun(settings, flasher).Run());
      lipsync::LipSyncReport::PrintRun(runs.back());
    }
  }
  lipsync::LipSyncReport::PrintSummary(runs);
  std::printf("\n");
  lipsync::LipSyncReport::PrintLoad("at the end");
  DesktopDisplayServices::Uninstall();
  return 0;
}
