// qv_bench_pipeline: our picture path against what a user would run instead
// of it, on the same pictures, printed as markdown. See bench/README.md.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "bench/common/MachineFacts.h"
#include "bench/pipeline/Anchors.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/CaptureScreen.h"
#include "bench/pipeline/ChildProcess.h"
#include "bench/pipeline/ScreenPainter.h"
#include "bench/pipeline/Verdict.h"
#include "common/NotificationManager.h"

extern "C" {
#include <x264.h>
}

namespace {

using qvbench::BenchOptions;
using qvbench::Mode;
using qvbench::Side;

// RunAll builds every pool with this count, the painter takes it as its default, and AddSettings
// prints it as the anchors' picture count, where the file numbers then run from 0 to 15.
constexpr int kPoolPictures = 16;

// Filled by the four painter options at the end of ParseOptions. A display that is not empty is
// what makes main act as the painter instead of the benchmark.
struct PainterOptions {
  std::string display;
  int rate = 60;
  int pictures = kPoolPictures;
  std::string readyPath;
};

// The painter's own options (--paint, --paint-rate, --pool, --paint-ready) are accepted by
// ParseOptions but not listed here.
void PrintUsage() {
  std::fprintf(stderr,
               "usage: qv_bench_pipeline [--repetitions N] [--memory-frames N] [--capture-frames N] [--flat-frames N]\n"
               "         [--warmup N] [--capture-rate N] [--painter-rate N] [--threads N]\n"
               "         [--modes memory1080,smaller1.5,smaller2,memory720,fast,paced] \n"
               "         [--sides ours1,ours2,ceiling,ffmpeg,ffmpeg4,ffmpeg1,gstreamer] [--anchor-input file|pipe]\n"
               "         [--xorg] [--keep-streams] [--dump-latencies] [--log-dir DIR]\n");
}

// "a,b,c" into the values `names` gives them; false on a name it lacks.
template <typename Value>
bool ParseList(const std::string& text, const std::vector<std::pair<const char*, Value>>& names,
               std::vector<Value>* values) {
  // The list replaces the defaults in BenchOptions rather than adding to them. On an unknown name
  // the values read so far stay behind, which does not matter as main then leaves with the usage
  // text.
  values->clear();
  // The added comma ends the last name like the others, so the loop needs no case of its own for
  // it: "a,b" becomes "a,b,", gives a, then b, and stops when the rest is empty.
  std::string rest = text + ",";
  for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1)) {
    const std::string name = rest.substr(0, comma);
    // Empty names are passed over, so "a,,b" gives two values and an empty text gives an empty
    // list and still true. Order and duplicates are kept, and RunAll goes through the modes and
    // sides in that order.
    if (name.empty()) continue;
    const auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return name == entry.first; });
    if (found == names.end()) return false;
    values->push_back(found->second);
  }
  return true;
}

// These names must match the usage text. "paced" stands for kCapture60, but its rate is whatever
// --capture-rate sets; 60 is only the default.
const std::vector<std::pair<const char*, Mode>> kModeNames = {
    {"memory1080", Mode::kMemory1080}, {"smaller1.5", Mode::kMemory1080Smaller15},
    {"smaller2", Mode::kMemory1080Smaller2}, {"memory720", Mode::kMemory720}, {"fast", Mode::kCaptureFast},
    {"paced", Mode::kCapture60}};
const std::vector<std::pair<const char*, Side>> kSideNames = {
    {"ours1", Side::kOursOneStripe}, {"ours2", Side::kOursTwoStripes}, {"ceiling", Side::kCeiling},
    {"ffmpeg", Side::kFfmpegDefault}, {"ffmpeg4", Side::kFfmpegFourThreads}, {"ffmpeg1", Side::kFfmpegOneThread},
    {"gstreamer", Side::kGstreamer}};

// Takes the arguments from left to right and stops at the first one that is unknown, lacks its
// value or has a bad one. Options before it have been stored by then, so the caller must not use
// them after false.
bool ParseOptions(int argc, char** argv, BenchOptions* options, PainterOptions* painter) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    const bool hasValue = i + 1 < argc;
    // Moves i on to the value, so the outer loop does not take the value for an option name. Zero
    // passes here because it has a meaning for some options: no memory-growth run for
    // --flat-frames, the thread option left unset for --threads. The capture and painter rates
    // test for more than zero themselves, after the number is stored.
    auto number = [&](int* into) {
      if (!hasValue) return false;
      *into = std::atoi(argv[++i]);
      return *into >= 0;
    };
    auto text = [&](std::string* into) {
      if (!hasValue) return false;
      *into = argv[++i];
      return true;
    };
    std::string list;
    // Options without a value leave this true; the others set it from their parsing.
    bool ok = true;
    if (name == "--repetitions") ok = number(&options->repetitions);
    else if (name == "--memory-frames") ok = number(&options->memoryFrames);
    else if (name == "--capture-frames") ok = number(&options->captureFrames);
    else if (name == "--flat-frames") ok = number(&options->flatFrames);
    else if (name == "--warmup") ok = number(&options->warmupFrames);
    else if (name == "--capture-rate") ok = number(&options->captureRate) && options->captureRate > 0;
    else if (name == "--painter-rate") ok = number(&options->painterRate) && options->painterRate > 0;
    else if (name == "--threads") ok = number(&options->threads);
    else if (name == "--modes") ok = text(&list) && ParseList(list, kModeNames, &options->modes);
    else if (name == "--sides") ok = text(&list) && ParseList(list, kSideNames, &options->sides);
    else if (name == "--anchor-input") {
      // With text() first in the chain, the comparison sees the new value and not the empty list.
      // Anything other than the two words ends the parsing below.
      ok = text(&list) && (list == "file" || list == "pipe");
      options->anchorsFromPipe = list == "pipe";
    }
    else if (name == "--xorg") options->useXorg = true;
    else if (name == "--keep-streams") options->keepStreams = true;
    else if (name == "--dump-latencies") options->dumpLatencies = true;
    else if (name == "--log-dir") ok = text(&options->logDir);
    // The painter process (see ScreenPainter.h).
    else if (name == "--paint") ok = text(&painter->display);
    else if (name == "--paint-rate") ok = number(&painter->rate);
    else if (name == "--pool") ok = number(&painter->pictures);
    else if (name == "--paint-ready") ok = text(&painter->readyPath);
    else ok = false;
    if (!ok) return false;
  }
  return true;
}

// Runs the command through the shell with its error output thrown away, so a program that is not
// installed gives no line and comes out as "unknown" instead of failing the run. A line longer
// than 511 characters is cut by the buffer. The line end is taken off because the callers join the
// text into longer lines.
std::string FirstLineOf(const std::string& command) {
  std::string line;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    if (std::fgets(buffer, sizeof(buffer), pipe)) line = buffer;
    pclose(pipe);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "unknown" : line;
}

// Gives the first line only, without its line end. A file that cannot be opened gives an empty
// text, not "unknown" as FirstLineOf does.
std::string FileText(const char* path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string UtcNow() {
  char text[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  return text;
}

// Called before any run, so that the load average shows what the machine was doing without the
// benchmark's own work; main adds the second reading after the last run.
void AddMachine(qvbench::Report* report) {
  report->AddMachine("date: " + UtcNow());
  report->AddMachine("CPU: " + machinefacts::CpuModel() + "; processors this run may use: " +
                     machinefacts::UsableProcessors());
  report->AddMachine("Debian " + FileText("/etc/debian_version") + ", kernel " + FirstLineOf("uname -r"));
  report->AddMachine("load average at the start (1, 5, 15 minutes, runnable/all, last pid): " + machinefacts::LoadAverage());
  // The x264 number is the one in the header this program was compiled with, while the ffmpeg and
  // GStreamer lines come from the programs found on the path when it runs.
  report->AddMachine("x264 core " + std::to_string(X264_BUILD) + "; " + FirstLineOf("ffmpeg -hide_banner -version") +
                     "; " + FirstLineOf("gst-launch-1.0 --version"));
}

// Describes the runs before they happen. The anchors' command lines come from the same functions
// the runs use and so follow any change there, but the prose about our pipeline, the measuring and
// the quality figures is written by hand and must be changed together with the code it describes.
void AddSettings(const BenchOptions& options, qvbench::Report* report) {
  const qvbench::EncoderSettings settings = qvbench::OurEncoderSettings();
  report->AddSetting("encoder (every side): " + qvbench::Describe(settings) +
                     (options.threads > 0 ? "; ours with the thread option set to " + std::to_string(options.threads)
                                          : "; ours with the thread options unset (the bridge picks sliced threads)"));
  report->AddSetting("pictures: " + std::to_string(kPoolPictures) +
                     " BGRA pictures made before timing (gradient desktop, a panel of scrolling text-like detail, "
                     "each picture's number as a marker in its top-left corner), fed or painted in turn");
  report->AddSetting("from memory, ours: the benchmark plays the video reader (pace word, picture, wait until the "
                     "filter has read it) into VSP_Filter_IPP → VideoStream_Encoder_Video_x264 (QVx264Bridge.so) → "
                     "VSStreamingGate → loopback receivers, the first sending a pace word 00 00 18 66 before every "
                     "picture; the play unpaced at the nominal rate " + std::to_string(settings.framesPerSecond) +
                     ", the anchors' input rate; " + std::to_string(options.memoryFrames) + " pictures a run");
  report->AddSetting("from memory, asked smaller: ours as from memory at 1920x1080, the receiver's first pace word "
                     "asking for a picture 1.5 times smaller (00 00 18 66 → 12 00 18 66) or half the size "
                     "(13 00 18 66), \"no change\" after every picture; its quality against the pool's luma scaled "
                     "to that size by libswscale (bilinear); the anchors are not run");
  report->AddSetting("from memory, the ceiling: our encoder bridge (QVx264Bridge.so, one instance, its threading "
                     "as ours) fed the planes VSP_Filter_IPP made of the pool's pictures before timing, its output "
                     "written to a receiver on loopback");
  // Used only to print the command lines. The pattern's %02d turns picture numbers 0 to 15 into
  // pool-00 to pool-15, which fits the count of 16.
  qvbench::MemoryInput input;
  input.fromPipe = options.anchorsFromPipe;
  input.sequencePath = "/dev/shm/pool.bgra";
  input.picturePattern = "/dev/shm/pool-%02d.bgra";
  input.pictures = kPoolPictures;
  input.frames = options.memoryFrames;
  const std::string from = options.anchorsFromPipe ? "fed the same pictures through a pipe"
                                                   : "reading the same pictures from files in memory (/dev/shm)";
  // All four anchors are listed whatever --sides names. Port 0 is printed because a receiver's
  // port is known only once a run has started it.
  for (Side side : {Side::kFfmpegDefault, Side::kFfmpegFourThreads, Side::kFfmpegOneThread, Side::kGstreamer}) {
    std::vector<std::string> command = qvbench::AnchorMemoryCommand(side, settings, 1920, 1080, input, 0);
    report->AddSetting(std::string("from memory, ") + qvbench::InfoOf(side).name + ": `" +
                       qvbench::ChildProcess::CommandLine(command) + "` " + from);
  }
  report->AddSetting("moving screen: a private 1920x1080 " + std::string(options.useXorg ? "Xorg (dummy driver)" : "Xvfb") +
                     " whose root window a painter process sets to the next picture " +
                     std::to_string(options.painterRate) +
                     " times a second (one XCopyArea from a pixmap each); " + std::to_string(options.captureFrames) +
                     " pictures a run");
  report->AddSetting("moving screen, ours: the producer (VideoStreamer_Producer) with the desktop's filter "
                     "VSP_Filter_IPPPitch over the screen reader (XShm grab, cursor drawn in) → video reader stage "
                     "→ encoder → gate → loopback receivers; as fast as possible: no pacing (the session's rate "
                     "setting 0), the receiver's pace word alone sets the pace, the nominal rate " +
                     std::to_string(settings.framesPerSecond) + "; paced: the play's rate " +
                     std::to_string(options.captureRate) + ", which the reader holds on an absolute schedule (picture "
                     "k due k/" + std::to_string(options.captureRate) + " s after the first)");
  // Built with rate 0, which makes AnchorCaptureCommand ask for 1000 grabs a second and stamp at
  // the notional rate. The text after the command names these two numbers as the ones a paced run
  // replaces, so the 1000 written there has to stay equal to kUnthrottledRate in Anchors.cpp.
  for (Side side : {Side::kFfmpegDefault, Side::kFfmpegFourThreads, Side::kFfmpegOneThread, Side::kGstreamer}) {
    std::vector<std::string> command =
        qvbench::AnchorCaptureCommand(side, settings, ":N", 1920, 1080, options.captureFrames, 0, 0);
    report->AddSetting(std::string("moving screen, ") + qvbench::InfoOf(side).name + ", as fast as possible: `" +
                       qvbench::ChildProcess::CommandLine(command) + "` (paced: grabbed and stamped at " +
                       std::to_string(options.captureRate) + " a second in place of 1000 and " +
                       std::to_string(settings.framesPerSecond) + ")");
  }
  report->AddSetting("fps: pictures arriving at the receiver per second after the first " +
                     std::to_string(options.warmupFrames) +
                     " (ours: the last stripe's last byte; anchors: each picture's first slice in the byte stream)");
  report->AddSetting("latency (ours only): hand-in (memory) or start of the grab (screen) to the last byte of the "
                     "picture's last stripe at the receiver, one monotonic clock; the anchors' streams carry nothing "
                     "that could be matched to a grab");
  report->AddSetting("CPU per picture: ours = getrusage of this process minus the receiver threads' CPU; anchors = "
                     "wait4 rusage of the child; X server CPU from /proc/<pid>/stat over the run, the painter's "
                     "copies included; all per picture that arrived");
  report->AddSetting("peak RSS: ours = VmHWM (reset before the run) minus the benchmark's own pictures (pools and "
                     "reference planes); anchors = ru_maxrss");
  report->AddSetting("quality: each side's stream as received, decoded by ffmpeg (two stripes stacked); every "
                     "decoded picture's luma against its source picture (from memory: the pool's pictures in turn; "
                     "grabbed: the one its marker names), converted with the exact BT.601 formula into limited "
                     "range; SSIM over 8x8 windows every 4 pixels (x264's and ffmpeg's constants), the mean of the "
                     "pictures; PSNR of the mean squared error; \"compared/decoded\": pictures measured of those "
                     "decoded (a grabbed picture whose marker does not read is not measured)");
  report->AddSetting("encoder threads: x264's own settings text at the start of each stream");
  report->AddSetting("memory growth: ours, 1 stripe, " + std::to_string(options.flatFrames) +
                     " pictures from memory at 1920x1080, run first; resident KiB (/proc/self/statm) at picture " +
                     std::to_string(qvbench::GrowthEarlyFrame(options.flatFrames)) +
                     ", every tenth of the run and at the last");
}

// Starts from the player's default set and changes two entries, so the other encoder options keep
// their values. With 0 nothing is posted and the bridge chooses the threading, as the settings
// text says.
void SetThreadOption(int threads) {
  if (threads <= 0) return;
  QVObjMap set = VSVideoEncoderx264Configuration::PlayerDefaults();
  // Assigning the flag word replaces the one in the defaults, leaving the thread flag as the only
  // one set.
  set[VSVideoEncoderx264Configuration::kFlags] = QVObj(uint32_t{kX264Flag_Threads});
  set["QV_VS_VideoEncoder_Option_nThread"] = QVObj(static_cast<int32_t>(threads));
  // An option set is replaced by posting the whole set under its name.
  NotificationManager::Instance()->PostNotification(VSVideoEncoderx264Configuration::kPlayerSet, set);
}

bool Has(const std::vector<Mode>& modes, Mode mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); }

// Makes all pictures and references first, then does the memory-growth run, then the timed runs.
// Repetitions are the outer loop, so the runs of one side lie apart in time and a slow spell of
// the machine does not hit all of them at once.
void RunAll(const BenchOptions& options, qvbench::Report* report) {
  // Made whatever the modes are, because the memory-growth run, the smaller modes and the
  // reference for the grabbed screen all use it.
  const qvbench::FramePool pool1080(1920, 1080, kPoolPictures);
  const qvbench::ReferenceLuma reference1080(pool1080);
  std::unique_ptr<qvbench::FramePool> pool720;
  std::unique_ptr<qvbench::ReferenceLuma> reference720;
  // The kMemory720 case below dereferences both pointers without a test. That holds because a mode
  // reaches the switch only from options.modes, the same list asked here.
  if (Has(options.modes, Mode::kMemory720)) {
    pool720 = std::make_unique<qvbench::FramePool>(1280, 720, kPoolPictures);
    reference720 = std::make_unique<qvbench::ReferenceLuma>(*pool720);
  }
  // The smaller modes' pictures against the 1080p pool scaled to their size.
  std::unique_ptr<qvbench::ReferenceLuma> referenceSmaller[2];
  // The order is relied on below: index 0 is the 1.5 times smaller picture, index 1 the half-size
  // one.
  const Mode smallerModes[2] = {Mode::kMemory1080Smaller15, Mode::kMemory1080Smaller2};
  for (int i = 0; i < 2; ++i) {
    if (!Has(options.modes, smallerModes[i])) continue;
    referenceSmaller[i] = std::make_unique<qvbench::ReferenceLuma>(
        pool1080, qvbench::ShrunkSize(pool1080.Width(), smallerModes[i]),
        qvbench::ShrunkSize(pool1080.Height(), smallerModes[i]));
  }
  // Summed only when everything is built, since the runs subtract it from this process's peak
  // memory. A pool or reference added above must be counted here too, or it would show up as
  // memory of our picture path.
  size_t ownBytes = pool1080.TotalBytes() + reference1080.TotalBytes();
  // The 720p pool and its reference are made together, so testing one covers both.
  if (pool720) ownBytes += pool720->TotalBytes() + reference720->TotalBytes();
  for (const auto& reference : referenceSmaller) ownBytes += reference ? reference->TotalBytes() : 0;
  const long ownKiB = static_cast<long>(ownBytes / 1024);
  qvbench::CaptureScreen screen;
  // The X server is started only if a capture mode was asked for. If it does not start, the
  // capture modes are skipped and the memory modes still run.
  const bool capture = (Has(options.modes, Mode::kCaptureFast) || Has(options.modes, Mode::kCapture60)) &&
                       screen.Start(options.useXorg, options.logDir);
  // First, while the process is fresh: after the other runs the allocator
  // hands out memory it gave back to the system, and the pages it touches
  // again would show as growth of a run that allocates nothing.
  if (options.flatFrames > 0) {
    std::fprintf(stderr, "memory growth\n");
    // Repetition 0 marks the memory-growth run. It uses one stripe at 1080p even if the options
    // leave out that mode or side.
    const qvbench::RunContext run{&options, 0, Mode::kMemory1080, Side::kOursOneStripe, ownKiB};
    report->Add(qvbench::RunMemory(run, pool1080, reference1080, options.flatFrames, true));
  }
  for (int repetition = 1; repetition <= options.repetitions; ++repetition) {
    std::fprintf(stderr, "repetition %d of %d\n", repetition, options.repetitions);
    for (Mode mode : options.modes) {
      for (Side side : options.sides) {
        // Some pairs are not run at all, such as the anchors in the smaller modes.
        if (!qvbench::SideRunsIn(side, mode)) continue;
        const qvbench::RunContext run{&options, repetition, mode, side, ownKiB};
        switch (mode) {
          case Mode::kMemory1080:
            report->Add(qvbench::RunMemory(run, pool1080, reference1080, options.memoryFrames, false));
            break;
          case Mode::kMemory720:
            report->Add(qvbench::RunMemory(run, *pool720, *reference720, options.memoryFrames, false));
            break;
          case Mode::kMemory1080Smaller15:
          case Mode::kMemory1080Smaller2:
            // The comparison serves as the index: false gives 0 for the 1.5 times mode, true gives
            // 1 for the half size. The pictures fed are the 1080p ones; only the reference
            // differs.
            report->Add(qvbench::RunMemory(run, pool1080, *referenceSmaller[mode == Mode::kMemory1080Smaller2],
                                           options.memoryFrames, false));
            break;
          case Mode::kCaptureFast:
          case Mode::kCapture60:
            // Leaves the switch, not the loops, so the remaining sides and modes go on and nothing
            // is reported for this one.
            if (!capture) break;
            // Rate 0 asks for grabbing as fast as possible; the paced mode hands over the rate
            // from --capture-rate.
            report->Add(qvbench::RunCapture(run, screen, reference1080, options.captureFrames,
                                            mode == Mode::kCapture60 ? options.captureRate : 0));
            break;
        }
      }
    }
  }
}

}  // namespace

// One program in two roles, benchmark and painter. For the benchmark the order counts: the thread
// option is posted before the runs, the verdict is added once the runs' figures are in the report,
// and printing comes last.
int main(int argc, char** argv) {
  BenchOptions options;
  PainterOptions painter;
  if (!ParseOptions(argc, argv, &options, &painter)) {
    PrintUsage();
    return 2;
  }
  // Leaves before the log folder, the report and the pools are made, none of which the painter
  // needs.
  if (!painter.display.empty()) return qvbench::RunPainter(painter.display, painter.rate, painter.pictures, painter.readyPath);
  // Writing to a socket or pipe whose other end has closed would by default end the whole process.
  // Ignored, the signal becomes an error of that one write, and the other runs can go on.
  signal(SIGPIPE, SIG_IGN);
  // Makes only the last folder of the path; one that is already there is left as it is.
  mkdir(options.logDir.c_str(), 0755);
  talk_base::LogMessage::LogToDebug(talk_base::LS_WARNING);
  // Gives the main thread a talk_base thread object, so that code asking for the current thread
  // finds one here.
  talk_base::ThreadManager::WrapCurrentThread();
  SetThreadOption(options.threads);
  qvbench::Report report;
  AddMachine(&report);
  AddSettings(options, &report);
  RunAll(options, &report);
  report.AddMachine("load average at the end: " + machinefacts::LoadAverage());
  qvbench::AddVerdict(options.captureRate, &report);
  report.Print();
  // Reached also when single runs did not succeed: a capture run that fails says so in the note of
  // its figures, not in the exit code.
  return 0;
}
