#ifndef TESTS_APP_CORE_FAKESCREENLIST_H_
#define TESTS_APP_CORE_FAKESCREENLIST_H_

#include <vector>

#include "app/core/ScreenList.h"

// Screens that a test sets.
class FakeScreenList : public ScreenList {
 public:
  std::vector<ScreenFrame> VisibleFrames() const override { return frames; }
  std::vector<ScreenFrame> frames = {{0, 0, 1920, 1080}};
};

#endif  // TESTS_APP_CORE_FAKESCREENLIST_H_
