#ifndef QVPLAYER_QVFEATUREBULLETINBOARDCONFIGURATION_H_
#define QVPLAYER_QVFEATUREBULLETINBOARDCONFIGURATION_H_

#include "common/QVConfigurable.h"

struct QVFeatureBulletinBoard;

// The options that every feature's bulletin board starts from. One instance
// for the process, made at start-up so its key hears posts from the first
// moment; the value is read whenever a board is initialised, so a change
// affects the features created afterwards.
class QVFeatureBulletinBoardConfiguration : public QVConfigurable {
 public:
  // Frame rate of new features; 0 keeps the board's default.
  static constexpr const char* kVideoFPS = "QV_Feature_Video_FPS";

  static QVFeatureBulletinBoardConfiguration& Instance();

  QVFeatureBulletinBoardConfiguration();
  ~QVFeatureBulletinBoardConfiguration() override;

  // The configured frame rate; 0 when it is 0 or holds no 32-bit integer.
  int GetVideoFPS();

  // Gives `board` the defaults of a new feature and the configured frame
  // rate. The feature sets the picture size from its platform source.
  static void InitBoard(QVFeatureBulletinBoard* board);
};

#endif  // QVPLAYER_QVFEATUREBULLETINBOARDCONFIGURATION_H_
