/*
 * Holds the process-wide choice of a facility for each stage of the producer's pipeline.
 * Construction adds one text option for each row of a single table and destruction removes the
 * same rows, so a new row is covered at both ends. GetStageName reads a choice back.
 */
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerConfiguration.h"

namespace {

VideoStreamProducerConfiguration g_producerConfiguration;

struct StageDefault {
  const char* key;
  const char* value;
};

// The global above is constructed from this table; being constexpr, the rows are ready before that
// constructor runs, although they stand below it.
constexpr StageDefault kStageDefaults[] = {
    {VideoStreamProducerConfiguration::kAudioReader, "Default"},
    {VideoStreamProducerConfiguration::kAudioEncoder, "Default"},
    {VideoStreamProducerConfiguration::kVideoReader, "Default"},
    {VideoStreamProducerConfiguration::kVideoEncoder, "Default"},
    {VideoStreamProducerConfiguration::kFilter, "Default"},
    {VideoStreamProducerConfiguration::kMuxer, ""},
    {VideoStreamProducerConfiguration::kMainTransmitter, "Default"},
    {VideoStreamProducerConfiguration::kExtraTransmitter1, ""},
    {VideoStreamProducerConfiguration::kExtraTransmitter2, ""},
};

}  // namespace

VideoStreamProducerConfiguration& VideoStreamProducerConfiguration::Instance() { return g_producerConfiguration; }

VideoStreamProducerConfiguration::VideoStreamProducerConfiguration() {
  for (const StageDefault& stage : kStageDefaults) AddOption(stage.key, QVObj(stage.value));
}

VideoStreamProducerConfiguration::~VideoStreamProducerConfiguration() {
  for (const StageDefault& stage : kStageDefaults) RemoveOption(stage.key);
}

std::string VideoStreamProducerConfiguration::GetStageName(const char* key) {
  const QVObj value = GetOption(key);
  // GetString is asked only of a text value. An option holding a number, say, gives "", which
  // reads the same as no stage.
  return value.GetType() == QVObj::TYPE_STRING ? std::string(value.GetString()) : std::string();
}
