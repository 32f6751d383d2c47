// The titles the X server holds for the application's windows, dialogs and
// alerts, read back with xprop: each one is the application's name, never
// the executable's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/MainWindowController.h"
#include "app/views/ApplicationShell.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/XServerFixture.h"

namespace {

// What xprop prints for the window's _NET_WM_NAME, the title a window
// manager shows: `_NET_WM_NAME = "Pravelin"`.
std::string XTitle(const QWidget& window) {
  int status = -1;
  const std::string printed = qvtest::CommandOutput(
      "xprop -id " + std::to_string(window.winId()) + " _NET_WM_NAME 2>&1", &status);
  EXPECT_EQ(0, status) << printed;
  const size_t open = printed.find('"');
  const size_t close = printed.rfind('"');
  if (open == std::string::npos || close == open) return "(none: " + printed + ")";
  return printed.substr(open + 1, close - open - 1);
}

TEST(WindowTitlesTest, EveryWindowDialogAndAlertIsTitledWithTheApplicationsName) {
  auto server = qvtest::XServer::StartXvfb({1280, 800});
  setenv("DISPLAY", server->Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "qvsender";  // the executable's name, Qt's application name
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  ApplicationShell::Stores stores;
  stores.settings = std::make_unique<MemorySettings>();
  stores.credentials = std::make_unique<MemoryCredentials>();
  ApplicationShell shell(std::move(stores));
  // The feature-set file's error comes before the launch titles the main
  // window.
  shell.main_window().PresentError("Open config", 200, "XML format error");
  shell.Launch();
  shell.peer_list().ShowAlert("Device scan fail", "Please connect Wi-Fi to Device");
  shell.peer_list().button("add")->click();
  shell.main_window().ShowWindow();
  shell.main_window().ShowAlert("Play Error", "Error: OtherError");
  shell.main_window().ShowSheet("Confirm exit", "Do you really want to exit?", "Yes", "No", nullptr);
  ASSERT_NE(nullptr, shell.app().main_window_controller());
  shell.app().main_window_controller()->ShowInfo();
  shell.app().display_modes().SetMirrorArea();
  ASSERT_NE(nullptr, shell.area_selection());

  int checked = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << window->metaObject()->className();
    EXPECT_EQ("Pravelin", XTitle(*window))
        << window->metaObject()->className() << " " << window->objectName().toStdString();
    ++checked;
  }
  // The peer list, its alert and its sheet; the main window, its three
  // alerts and its sheet; the area window.
  EXPECT_EQ(9, checked);
  shell.Exit();
}

}  // namespace
