/*
 * Offers the video stream producer to the facility registry: the static instance registers itself
 * when constructed, withdraws when destroyed, and answers each matching Create with a new object.
 */
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VideoStreamProducer.h"
#include "common/FacilityRegistry.h"

namespace {

VideoStreamProducerFactory g_videoStreamProducerFactory;

}  // namespace

VideoStreamProducerFactory::VideoStreamProducerFactory() {
  FacilityRegistry::Instance()->RegisterFactory(VideoStreamProducer::kFacilityName, this);
}

VideoStreamProducerFactory::~VideoStreamProducerFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(VideoStreamProducer::kFacilityName);
}

void* VideoStreamProducerFactory::Create(const std::string& name) {
  if (name != VideoStreamProducer::kFacilityName) return nullptr;
  // Features know the producer as a QVVideoStreamer.
  QVVideoStreamer* streamer = new (std::nothrow) VideoStreamProducer;
  // The void* holds the base-class address, so a caller must cast it back to QVVideoStreamer*.
  // Null when memory ran out.
  return streamer;
}
