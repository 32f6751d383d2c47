#ifndef TESTS_APP_CORE_FAKESCREENLIST_H_
#define TESTS_APP_CORE_FAKESCREENLIST_H_

#include <vector>

#include "app/core/ScreenList.h"

// Screens that a test sets: their visible frames, and the whole screens
// (the visible frames unless the test sets them apart).
class FakeScreenList : public ScreenList {
 public:
  std::vector<ScreenFrame> VisibleFrames() const override { return frames; }
  std::vector<ScreenFrame> WholeFrames() const override { return whole.empty() ? frames : whole; }
  std::vector<ScreenFrame> frames = {{0, 0, 1920, 1080}};
  std::vector<ScreenFrame> whole;
};

#endif  // TESTS_APP_CORE_FAKESCREENLIST_H_
