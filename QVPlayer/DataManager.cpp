#include "QVPlayer/DataManager.h"

bool DataManager::Init() {
  channels_added_.store(false);
  next_handle_.store(1);
  return true;
}
