#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BUILDCONTEXT_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BUILDCONTEXT_H_

#include <string>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "common/QVObj.h"

// Sets an option as the system does: by posting its key with "VALUE".
inline void PostOption(const std::string& key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

// The feature's board and the producer's build context, registered as a
// stage finds them while it is built.
struct BuildContext {
  explicit BuildContext(unsigned width = 1280, unsigned height = 720, bool publishStageBoard = true)
      : m_bStageBoard(publishStageBoard) {
    feature.m_Width = width;
    feature.m_Height = height;
    board.m_pFeatureBoard = &feature;
    board.m_Width = width;
    board.m_Height = height;
    board.m_PixelDepth = 32;
    if (m_bStageBoard) FacilityRegistry::Instance()->RegisterObject(VSBulletinBoard::kObjectName, &board);
  }
  ~BuildContext() {
    if (m_bStageBoard) FacilityRegistry::Instance()->UnregisterObject(VSBulletinBoard::kObjectName);
  }
  BuildContext(const BuildContext&) = delete;
  BuildContext& operator=(const BuildContext&) = delete;

  QVFeatureBulletinBoard feature;
  VSBulletinBoard board;

 private:
  bool m_bStageBoard;
};

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_BUILDCONTEXT_H_
