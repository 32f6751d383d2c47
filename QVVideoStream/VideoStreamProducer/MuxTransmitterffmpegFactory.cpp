/*
 * Offers the mux transmitter by name through the registry, for as long as the static instance
 * lives. Registration happens in the constructor, before main runs, and the destructor undoes it.
 */
#include "QVVideoStream/VideoStreamProducer/MuxTransmitterffmpegFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSMuxTransmitterffmpeg.h"
#include "common/FacilityRegistry.h"

namespace {

MuxTransmitterffmpegFactory g_muxTransmitterffmpegFactory;

}  // namespace

MuxTransmitterffmpegFactory::MuxTransmitterffmpegFactory() {
  FacilityRegistry::Instance()->RegisterFactory(VSMuxTransmitterffmpeg::kFacilityName, this);
}

MuxTransmitterffmpegFactory::~MuxTransmitterffmpegFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(VSMuxTransmitterffmpeg::kFacilityName);
}

void* MuxTransmitterffmpegFactory::Create(const std::string& name) {
  if (name != VSMuxTransmitterffmpeg::kFacilityName) return nullptr;
  // The producer knows the stage as a VSTransmitter.
  VSTransmitter* transmitter = new (std::nothrow) VSMuxTransmitterffmpeg;
  // The caller owns the new object and must cast the void* back to VSTransmitter. Null also means
  // that memory ran out.
  return transmitter;
}
