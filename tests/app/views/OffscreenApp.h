#ifndef TESTS_APP_VIEWS_OFFSCREENAPP_H_
#define TESTS_APP_VIEWS_OFFSCREENAPP_H_

#include <QApplication>
#include <cstdlib>

// The one QApplication of a test process, on the offscreen platform unless
// the test runs on a display of its own (QT_QPA_PLATFORM set).
inline QApplication* OffscreenApp() {
  static int argc = 1;
  static char name[] = "app_views_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return app;
}

#endif  // TESTS_APP_VIEWS_OFFSCREENAPP_H_
