// Collects the reconfiguration notices a DisplayServices delivers.
#pragma once

#include <vector>

#include "platform/display/DisplayLayout.h"
#include "platform/display/DisplayServices.h"

namespace qvplatform {

struct NoticeRecorder {
  static void Record(DisplayId display, uint32_t flags, void* userData) {
    static_cast<NoticeRecorder*>(userData)->notices.push_back({display, flags});
  }
  bool Attach(DisplayServices& services) { return services.AddReconfigurationCallback(Record, this); }

  // The flags of every completion notice (not the begin notices) for `display`, or'ed.
  uint32_t CompletionFlags(DisplayId display) const {
    uint32_t flags = 0;
    for (const auto& notice : notices) {
      if (notice.display == display && notice.flags != DisplayNotice::kBeginConfiguration) {
        flags |= notice.flags;
      }
    }
    return flags;
  }

  std::vector<DisplayNoticeRecord> notices;
};

}  // namespace qvplatform
