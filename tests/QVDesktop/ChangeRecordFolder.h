// A folder of one case's own for the record of the desktop's changes,
// removed with everything in it when the case ends. The record's path lies
// in a state folder that does not exist yet, as on a first launch.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "QVDesktop/DesktopChangeFile.h"

namespace qvdesktoptest {

class ChangeRecordFolder {
 public:
  ChangeRecordFolder() {
    char pattern[] = "/tmp/qv-desktop-changes-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no folder for the record");
    folder_ = pattern;
  }
  ~ChangeRecordFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ChangeRecordFolder(const ChangeRecordFolder&) = delete;
  ChangeRecordFolder& operator=(const ChangeRecordFolder&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string RecordPath() const { return folder_ + "/state/qvsender/" + DesktopChangeFile::kFileName; }

 private:
  std::string folder_;
};

}  // namespace qvdesktoptest
