/*
 * Ties the live muxer's name to this factory: the file's static instance registers itself during
 * static initialisation and unregisters when destroyed.
 */
#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpegFactory.h"

#include <new>

#include "QVVideoStream/VideoStreamProducer/VSMuxerffmpeg.h"
#include "common/FacilityRegistry.h"

namespace {

VSMuxerffmpegFactory g_muxerffmpegFactory;

}  // namespace

VSMuxerffmpegFactory::VSMuxerffmpegFactory() {
  FacilityRegistry::Instance()->RegisterFactory(VSMuxerffmpeg::kFacilityName, this);
}

VSMuxerffmpegFactory::~VSMuxerffmpegFactory() {
  FacilityRegistry::Instance()->UnregisterFactory(VSMuxerffmpeg::kFacilityName);
}

void* VSMuxerffmpegFactory::Create(const std::string& name) {
  if (name != VSMuxerffmpeg::kFacilityName) return nullptr;
  // The producer knows the stage as a VSMuxer.
  VSMuxer* muxer = new (std::nothrow) VSMuxerffmpeg;
  // Null when the allocation fails; callers must cast the void* back to VSMuxer*, the type it was
  // converted from.
  return muxer;
}
