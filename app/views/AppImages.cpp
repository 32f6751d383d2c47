/*
 * Looks a name up in the map before the disk and stores null pixmaps too, so a file added after a
 * failed read stays unseen by this object.
 */
#include "app/views/AppImages.h"

#include "QVCam/MacCamVideoFrameReaderConfig.h"
#include "base/LogMessage.h"

std::string AppImages::DefaultFolder() { return MacCamVideoFrameReaderConfig::DefaultDataFolder(); }

QPixmap AppImages::Pixmap(const std::string& name) {
  auto found = loaded_.find(name);
  if (found != loaded_.end()) return found->second;
  const std::string path = folder_ + "/" + name;
  QPixmap pixmap(QString::fromStdString(path));
  if (pixmap.isNull()) LOG(LS_WARNING) << "Image " << path << " cannot be read";
  loaded_.emplace(name, pixmap);
  return pixmap;
}
