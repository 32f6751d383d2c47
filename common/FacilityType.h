#ifndef COMMON_FACILITYTYPE_H_
#define COMMON_FACILITYTYPE_H_

// Kinds under which factories register to be found as the default of their
// kind, and under which the host side records the features it serves.
enum FacilityType : int {
  FacilityType_DesktopFeature = 0,
  FacilityType_CameraFeature = 1,
  FacilityType_ImageCastFeature = 2,
  FacilityType_AudioEncoder = 6,
  FacilityType_AudioReader = 7,
  FacilityType_VideoEncoder = 10,
  FacilityType_VideoReader = 11,
  FacilityType_Muxer = 12,
  FacilityType_PlatformDesktop = 14,
  FacilityType_PlatformCamera = 15,
};

#endif  // COMMON_FACILITYTYPE_H_
