/*
 * Turns asynchronous libpulse requests into blocking calls: a method takes the loop's lock, issues
 * the request and waits in Complete. Meanwhile the callbacks below run on the loop's thread and
 * write the answer through userdata into the waiting method's locals. Listing depends on order,
 * since the sinks reveal which monitor the source pass must keep. Failed requests are logged and
 * give an empty or partial result, or false. Capture streams use the same loop_, so the set has to
 * outlive them.
 */
#include "platform/audio/PulseAudioDeviceSet.h"

#include <pulse/introspect.h>

#include <utility>

#include "base/LogMessage.h"
#include "platform/audio/PulseAudioCaptureStream.h"

namespace qvplatform {

// Compared with a sink's description where it has one, and the match is exact.
const char kDefaultLoopbackDeviceName[] = "Soundflower (2ch)";

namespace {

// What OnSink reads and fills. loopbackMonitor starts empty and is set by the first matching sink.
struct SinkListing {
  const std::string* loopbackName;
  std::vector<AudioDevice>* devices;
  std::string* loopbackMonitor;
};

// What OnSource reads and fills. loopbackMonitor stays empty when no sink matched, and then
// monitors are left out.
struct SourceListing {
  const std::string* loopbackName;
  const std::string* loopbackMonitor;
  std::vector<AudioDevice>* devices;
};

AudioDevice MakeDevice(AudioDirection direction, const char* id, std::string name,
                       const pa_sample_spec& spec) {
  AudioDevice device;
  device.id = id;
  device.name = std::move(name);
  device.direction = direction;
  device.channels = spec.channels;
  device.sampleRate = spec.rate;
  return device;
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  // libpulse calls this once per sink, then a last time with eol set and no info.
  if (eol || !info) return;
  auto* listing = static_cast<SinkListing*>(userdata);
  const std::string name = info->description ? info->description : info->name;
  // The emptiness test lets the first sink win when several share the loopback name.
  if (name == *listing->loopbackName && listing->loopbackMonitor->empty() && info->monitor_source_name)
    *listing->loopbackMonitor = info->monitor_source_name;
  // The id is the server's own name for the sink, which SetDefaultDevice can pass back; the
  // description is only for display.
  listing->devices->push_back(MakeDevice(AudioDirection::Output, info->name, name, info->sample_spec));
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol || !info) return;
  auto* listing = static_cast<SourceListing*>(userdata);
  std::string name;
  // This test comes before the general one for monitors, because the loopback's input side is
  // itself a monitor and would be dropped. A loopback sink whose monitor is "loop.monitor" gives
  // an input with that id and the loopback name.
  if (info->name == *listing->loopbackMonitor)
    name = *listing->loopbackName;
  else if (info->monitor_of_sink != PA_INVALID_INDEX)
    return;
  else
    name = info->description ? info->description : info->name;
  listing->devices->push_back(MakeDevice(AudioDirection::Input, info->name, name, info->sample_spec));
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
  auto* defaults = static_cast<std::pair<std::string, std::string>*>(userdata);
  if (!info) return;
  // The strings belong to libpulse and last only for the callback, so they are copied. A missing
  // default leaves its string empty.
  if (info->default_source_name) defaults->first = info->default_source_name;
  if (info->default_sink_name) defaults->second = info->default_sink_name;
}

// Records whether the server accepted the request, which a finished operation alone does not tell.
void OnSuccess(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

const char* DirectionName(AudioDirection direction) {
  return direction == AudioDirection::Input ? "input" : "output";
}

}  // namespace

std::unique_ptr<PulseAudioDeviceSet> PulseAudioDeviceSet::Connect(const Options& options,
                                                                  std::string* error) {
  std::unique_ptr<PulseAudioDeviceSet> set(new PulseAudioDeviceSet(options));
  // On failure the set is destroyed on return, and the destructor of loop_ takes down whatever had
  // been started.
  if (!set->loop_.Connect(options.serverAddress, options.applicationName, options.timeout, error))
    return nullptr;
  return set;
}

PulseAudioDeviceSet::PulseAudioDeviceSet(const Options& options) : options_(options) {}

std::vector<AudioDevice> PulseAudioDeviceSet::Devices() {
  std::vector<AudioDevice> devices;
  std::string loopbackMonitor;
  // One lock spans both requests, but waiting for an answer releases it so that the loop's thread
  // can run the callbacks.
  PulseMainLoop::Lock lock(loop_);
  // Sinks first: the loopback sink names the monitor that is its input side.
  ListSinks(&devices, &loopbackMonitor);
  ListSources(loopbackMonitor, &devices);
  return devices;
}

void PulseAudioDeviceSet::ListSinks(std::vector<AudioDevice>* devices, std::string* loopbackMonitor) {
  // The listing can live on the stack because Complete returns only once the operation has ended
  // or been cancelled.
  SinkListing listing{&options_.loopbackDeviceName, devices, loopbackMonitor};
  if (!loop_.Complete(pa_context_get_sink_info_list(loop_.context(), &OnSink, &listing)))
    LOG(LS_ERROR) << "audio devices: cannot list the output devices: " << loop_.LastError();
}

void PulseAudioDeviceSet::ListSources(const std::string& loopbackMonitor,
                                      std::vector<AudioDevice>* devices) {
  SourceListing listing{&options_.loopbackDeviceName, &loopbackMonitor, devices};
  // A failure here still leaves the outputs already listed in devices.
  if (!loop_.Complete(pa_context_get_source_info_list(loop_.context(), &OnSource, &listing)))
    LOG(LS_ERROR) << "audio devices: cannot list the input devices: " << loop_.LastError();
}

std::string PulseAudioDeviceSet::DefaultDeviceId(AudioDirection direction) {
  std::pair<std::string, std::string> defaults;  // source, sink
  PulseMainLoop::Lock lock(loop_);
  if (!loop_.Complete(pa_context_get_server_info(loop_.context(), &OnServerInfo, &defaults))) {
    LOG(LS_ERROR) << "audio devices: cannot read the default devices: " << loop_.LastError();
    // An empty id thus means either a failed request or a server with no default.
    return std::string();
  }
  return direction == AudioDirection::Input ? defaults.first : defaults.second;
}

bool PulseAudioDeviceSet::SetDefaultDevice(AudioDirection direction, const std::string& deviceId) {
  bool success = false;
  PulseMainLoop::Lock lock(loop_);
  pa_operation* op =
      direction == AudioDirection::Input
          ? pa_context_set_default_source(loop_.context(), deviceId.c_str(), &OnSuccess, &success)
          : pa_context_set_default_sink(loop_.context(), deviceId.c_str(), &OnSuccess, &success);
  // Both are needed: Complete tells that the answer came, success that the server agreed. A
  // request that could not be issued is null and fails in Complete.
  if (loop_.Complete(op) && success) return true;
  LOG(LS_ERROR) << "audio devices: cannot make \"" << deviceId << "\" the default "
                << DirectionName(direction) << ": " << loop_.LastError();
  return false;
}

std::unique_ptr<AudioCaptureStream> PulseAudioDeviceSet::CreateCaptureStream(
    const std::string& inputDeviceId, const AudioCaptureFormat& format, AudioPacketCallback onPacket) {
  // Nothing is asked of the server yet; an unusable id shows when the stream is opened.
  return std::make_unique<PulseAudioCaptureStream>(loop_, inputDeviceId, format, std::move(onPacket));
}

}  // namespace qvplatform
