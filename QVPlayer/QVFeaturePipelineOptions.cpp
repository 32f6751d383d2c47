/*
 * Registers three pipeline options with their defaults and changes them by posting a notification
 * under the option's own key.
 */
#include "QVPlayer/QVFeaturePipelineOptions.h"

#include "common/NotificationManager.h"

namespace {

QVFeaturePipelineOptions g_feature_pipeline_options;

}  // namespace

QVFeaturePipelineOptions& QVFeaturePipelineOptions::Instance() { return g_feature_pipeline_options; }

QVFeaturePipelineOptions::QVFeaturePipelineOptions() {
  // The pipeline's defaults: no muxer, the default audio encoder, untagged
  // pictures.
  AddOption(kMuxerName, QVObj(""));
  AddOption(kAudioEncoderName, QVObj("Default"));
  AddOption(kPaceControlMode, QVObj(static_cast<uint32_t>(0)));
}

QVFeaturePipelineOptions::~QVFeaturePipelineOptions() {
  RemoveOption(kMuxerName);
  RemoveOption(kAudioEncoderName);
  RemoveOption(kPaceControlMode);
}

QVObj QVFeaturePipelineOptions::Reconfigure(const std::string& key, const QVObj& value) {
  // Must be read before the post: this set hears the same key, so afterwards the old value could
  // already be overwritten and nothing would be left to put back.
  QVObj replaced = GetOption(key);
  Post(key, value);
  return replaced;
}

void QVFeaturePipelineOptions::Post(const std::string& key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}
