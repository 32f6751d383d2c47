#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_IPPFILTERFACTORY_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_IPPFILTERFACTORY_H_

#include <string>
#include <vector>

#include "common/FacilityFactory.h"

// Makes the video filters by facility name (they have no facility type):
// "VSP_Filter_IPP", "VSP_Filter_IPPNV12" and "VSP_Filter_IPPPitch". One
// static instance registers them at start-up.
class ippFilterFactory : public FacilityFactory {
 public:
  static constexpr const char* kFilterName = "VSP_Filter_IPP";
  static constexpr const char* kNV12FilterName = "VSP_Filter_IPPNV12";
  static constexpr const char* kPitchFilterName = "VSP_Filter_IPPPitch";

  ippFilterFactory();
  ~ippFilterFactory() override;

  // A new VSPFilter (as void*) for one of the three names, else null.
  void* Create(const std::string& name) override;

 private:
  // The names this instance registered: a second instance is refused them,
  // and its end must not take them from the first.
  std::vector<std::string> m_RegisteredNames;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_IPPFILTERFACTORY_H_
