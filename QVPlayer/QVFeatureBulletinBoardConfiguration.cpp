#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"

#include "QVPlayer/QVFeatureBulletinBoard.h"

namespace {

QVFeatureBulletinBoardConfiguration g_feature_board_configuration;

}  // namespace

QVFeatureBulletinBoardConfiguration& QVFeatureBulletinBoardConfiguration::Instance() {
  return g_feature_board_configuration;
}

QVFeatureBulletinBoardConfiguration::QVFeatureBulletinBoardConfiguration() {
  AddOption(kVideoFPS, QVObj(static_cast<int32_t>(0)));
}

QVFeatureBulletinBoardConfiguration::~QVFeatureBulletinBoardConfiguration() {
  RemoveOption(kVideoFPS);
}

int QVFeatureBulletinBoardConfiguration::GetVideoFPS() {
  // A value of another type is somebody's mistake, not a reason to end the
  // process with an uncaught exception: it counts as "not configured".
  const QVObj value = GetOption(kVideoFPS);
  return value.GetType() == QVObj::TYPE_INT32 ? value.GetInt() : 0;
}

void QVFeatureBulletinBoardConfiguration::InitBoard(QVFeatureBulletinBoard* board) {
  *board = QVFeatureBulletinBoard();
  const int fps = Instance().GetVideoFPS();
  if (fps != 0) board->m_FPS = fps;
}
