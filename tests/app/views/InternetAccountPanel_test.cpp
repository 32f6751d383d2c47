/*
 * Drives the internet account panel with simulated typing and clicks, at two depths, and its
 * status label alone. One test wires a MainWindow to an InternetAccountController by hand, so that
 * a click on login ends as an entry in the recording player's journal. Another lets
 * ApplicationShell do the wiring from a settings file and then decodes the archive left on disk.
 * Every test calls OffscreenApp first, because Qt needs its application object before the first
 * widget.
 */
#include "app/views/InternetAccountPanel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "app/core/GmailSetting.h"
#include "app/core/InternetAccountController.h"
#include "app/core/KeyedArchive.h"
#include "app/views/ApplicationShell.h"
#include "app/views/MainWindow.h"
#include "app/views/QtSettingsStore.h"
#include "common/NotificationManager.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/app/views/OffscreenApp.h"

namespace {

// The panel in the main window, typed into and clicked as a user would,
// driving the real controller.
TEST(InternetAccountPanelTest, TheTypedAccountLogsInAndThePasswordIsNeverShown) {
  OffscreenApp();
  MainWindow window;
  InternetAccountPanel* panel = window.account_panel();
  ASSERT_NE(nullptr, panel);
  Journal journal;
  NotificationManager center;
  RecordingPlayer player(&journal, &center);
  LockedInterfaceThread interface_thread;
  InternetAccountController::Services services;
  services.view = panel;
  services.interface_thread = &interface_thread;
  services.player = [&] { return &player; };
  char documents[] = "/tmp/qv-account-panel-XXXXXX";
  // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not a
  // pointer to a literal.
  ASSERT_NE(nullptr, mkdtemp(documents));
  services.documents_folder = documents;
  InternetAccountController controller(services);
  // The callback refers to a controller that is destroyed before the window, so no click may come
  // after this scope starts to unwind.
  panel->on_login = [&] { controller.LoginGmailButton(); };
  window.show();

  QTest::keyClicks(panel->id_field(), "alice@qv.test");
  QTest::keyClicks(panel->password_field(), "s3cret");
  EXPECT_EQ("alice@qv.test", panel->AccountId());
  EXPECT_EQ("s3cret", panel->Password());
  EXPECT_EQ(QLineEdit::Password, panel->password_field()->echoMode());
  EXPECT_FALSE(panel->password_field()->displayText().contains("s3cret"));

  QTest::mouseClick(panel->login_button(), Qt::LeftButton);
  // The whole journal is compared, so a second login or any other recorded call fails here too.
  EXPECT_EQ(std::vector<std::string>{"player: login LiveDomain_Jingle alice@qv.test s3cret "
                                     "QV_Notification_JingleDomain_Status_Changed"},
            journal);
  std::filesystem::remove_all(documents);
}

// The application as the executable builds it: the panel's button reaches
// the account controller, which writes the account file into the folder
// that the DocumentsFolder setting names. Without a LAN account nothing is
// broadcast, and this binary has no internet domain to log into.
TEST(InternetAccountPanelTest, TheShellWritesTheAccountFileIntoTheConfiguredDocumentsFolder) {
  OffscreenApp();
  char pattern[] = "/tmp/qv-account-shell-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string folder = pattern;
  const std::string documents = folder + "/Documents";
  ASSERT_EQ(0, ::mkdir(documents.c_str(), 0700));
  const std::string ini = folder + "/qvsender.ini";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the settings store opens it.
  std::ofstream(ini) << "[General]\nDocumentsFolder=" << documents << "\n";
  {
    // The inner scope destroys the shell, and the stores moved into it, before the archive is read
    // back.
    ApplicationShell::Stores stores;
    stores.settings = std::make_unique<QtSettingsStore>(ini);
    stores.credentials = std::make_unique<MemoryCredentials>();
    ApplicationShell shell(std::move(stores));
    shell.Launch();
    InternetAccountPanel* panel = shell.main_window().account_panel();
    QTest::keyClicks(panel->id_field(), "carol@qv.test");
    QTest::keyClicks(panel->password_field(), "carols-pw");
    QTest::mouseClick(panel->login_button(), Qt::LeftButton);
    shell.Exit();
  }
  ArchivedValue root;
  std::string error;
  ASSERT_TRUE(KeyedArchive::ReadFile(documents + "/GmailSetting.PAT", &root, &error)) << error;
  // One login must leave exactly one account in the archive's root.
  ASSERT_EQ(1u, root.items().size());
  EXPECT_EQ("carol@qv.test", GmailSetting::Decode(root.items()[0]).ID());
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(InternetAccountPanelTest, TheStatusTextWearsItsColour) {
  OffscreenApp();
  InternetAccountPanel panel;
  struct Case {
    const char* text;
    InternetAccountView::StatusColour colour;
    QColor shown;
  };
  const Case cases[] = {
      {"Connected", InternetAccountView::StatusColour::kBlue, Qt::blue},
      {"ID or Password Error", InternetAccountView::StatusColour::kRed, Qt::red},
  };
  for (const Case& c : cases) {
    panel.SetStatusText(c.text, c.colour);
    EXPECT_EQ(c.text, panel.status_label()->text().toStdString());
    // QLabel draws its text in the palette's WindowText role, so the colour is read there and not
    // from the text.
    EXPECT_EQ(c.shown, panel.status_label()->palette().color(QPalette::WindowText)) << c.text;
  }
}

}  // namespace
