#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPPITCH_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPPITCH_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "common/QVConfigurable.h"

// "VSP_Filter_IPPPitch": the default filter for captured buffers whose rows
// are padded. The source row step is the latest row pitch reported (by a
// row-pitch record or the option "VS_Config_RowPitch"); with none yet, rows
// are taken as packed.
class VSPVideoFilterIppPitch : public VSPVideoFilterIpp, public QVConfigurable {
 public:
  static constexpr const char* kRowPitchOption = "VS_Config_RowPitch";

  VSPVideoFilterIppPitch();
  ~VSPVideoFilterIppPitch() override;

  // Forgets the row pitch, then takes the geometry.
  bool SetConfig(const tVideoConfig* config) override;

 protected:
  void OnOptionChanged(const std::string& name, const QVObj& value) override;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPVIDEOFILTERIPPPITCH_H_
