#ifndef APP_VIEWS_APPIMAGES_H_
#define APP_VIEWS_APPIMAGES_H_

#include <QPixmap>
#include <map>
#include <string>

// The windows' images: PNG files of the application's data folder, each
// read once. A file that is missing or not an image is logged once and
// gives a null pixmap, so the window shows its text instead.
//
// Threads: the Qt main thread.
class AppImages {
 public:
  // Marks a chosen menu item.
  static constexpr const char* kMenuMark = "NSRightFacingTriangleTemplate.png";

  explicit AppImages(std::string folder) : folder_(std::move(folder)) {}
  // The installed data folder, share/qvsender beside the executable's folder.
  static std::string DefaultFolder();

  const std::string& folder() const { return folder_; }
  QPixmap Pixmap(const std::string& name);

 private:
  std::string folder_;
  std::map<std::string, QPixmap> loaded_;  // null entries: failed once
};

#endif  // APP_VIEWS_APPIMAGES_H_
