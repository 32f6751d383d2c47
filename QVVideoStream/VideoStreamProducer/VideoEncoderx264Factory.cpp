/*
 * Makes the x264 encoder stage available by name: a static instance registers itself during static
 * initialisation and unregisters when destroyed, and its Create answers to that one name only.
 */
#include "QVVideoStream/VideoStreamProducer/VideoEncoderx264Factory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"
#include "common/FacilityRegistry.h"

namespace {

VideoEncoderx264Factory g_videoEncoderx264Factory;

}  // namespace

VideoEncoderx264Factory::VideoEncoderx264Factory() {
  FacilityRegistry::Instance()->RegisterFactory(FacilityType_VideoEncoder, VSVideoEncoderx264::kFacilityName,
                                                this);
}

VideoEncoderx264Factory::~VideoEncoderx264Factory() {
  FacilityRegistry::Instance()->UnregisterFactory(FacilityType_VideoEncoder, VSVideoEncoderx264::kFacilityName);
}

void* VideoEncoderx264Factory::Create(const std::string& name) {
  if (name != VSVideoEncoderx264::kFacilityName) return nullptr;
  // The producer knows the stage as a VSVideoEncoder.
  VSVideoEncoder* encoder = new (std::nothrow) VSVideoEncoderx264;
  // The void* must hold the base pointer, because the producer casts it straight back to
  // VSVideoEncoder*.
  return encoder;
}
