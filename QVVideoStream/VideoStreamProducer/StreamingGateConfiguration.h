#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STREAMINGGATECONFIGURATION_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STREAMINGGATECONFIGURATION_H_

#include <cstdint>
#include <string>

#include "common/QVConfigurable.h"

// The streaming gate's options: one instance for the process, made at
// start-up; a gate reads them when it is initialised.
class StreamingGateConfiguration : public QVConfigurable {
 public:
  static constexpr const char* kPaceControlMode = "QV_VS_PaceControl_Mode";
  static constexpr const char* kEncryption = "VS_Config_AES_Cryption";
  static constexpr const char* kKey = "VS_Config_AES_Key";
  // The mode that selects the tagged, unenciphered picture form.
  static constexpr uint32_t kTaggedPictures = 1;

  static StreamingGateConfiguration& Instance();

  StreamingGateConfiguration();
  ~StreamingGateConfiguration() override;

  uint32_t GetPaceControlMode();
  // A value that is neither a bool nor an integer counts as on: whoever set
  // it meant something, and enciphering fails closed rather than sending
  // clear text.
  bool GetEncryption();
  // The key as hexadecimal text; empty when unset or not a text.
  std::string GetKey();
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_STREAMINGGATECONFIGURATION_H_
