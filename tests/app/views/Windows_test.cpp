#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <set>

#include "app/views/MainWindow.h"
#include "app/views/PeerListWindow.h"
#include "tests/app/views/OffscreenApp.h"

namespace {

int DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

TEST(PeerListWindowTest, ShowsItsTitleAndTheReceiversNames) {
  OffscreenApp();
  PeerListWindow window;
  window.SetAppInfo("Pravelin", "Company_Logo.png", "1.2.5");
  window.ShowWindow("Pravelin");
  window.AddRow(PeerRow{"Salle de r\xC3\xA9union", "192.0.2.2", "Desktop"});
  EXPECT_EQ("Pravelin", window.windowTitle());
  EXPECT_EQ("Pravelin", window.title_label()->text());
  ASSERT_EQ(1, window.table()->rowCount());
  EXPECT_EQ(QString::fromUtf8("Salle de r\xC3\xA9union"), window.table()->item(0, 0)->text());
  EXPECT_FALSE(window.notice_label()->isVisible());
  window.ShowNotice("No LAN account is set");
  EXPECT_TRUE(window.notice_label()->isVisible());

  // The title is drawn: its label's area holds more than the background.
  const QImage shot = window.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QImage title = shot.copy(window.title_label()->geometry());
  EXPECT_GT(DistinctColours(title), 2);
}

// Escape is the main window's alone: swallowed there, passed on elsewhere.
TEST(MainWindowTest, EscapeIsSwallowedInTheMainWindowOnly) {
  OffscreenApp();
  MainWindow main_window;
  PeerListWindow peer_list;
  int escapes = 0;
  main_window.InstallEscapeMonitor([&] { ++escapes; });
  main_window.show();
  peer_list.show();

  struct Case {
    QWidget* target;
    int key;
    int expected_escapes;
    bool swallowed;
  };
  const Case cases[] = {
      {main_window.video_pop_up(), Qt::Key_Escape, 1, true},
      {&main_window, Qt::Key_Escape, 1, true},
      {&main_window, Qt::Key_A, 0, false},
      {&peer_list, Qt::Key_Escape, 0, false},
      {peer_list.table(), Qt::Key_Escape, 0, false},
  };
  for (const Case& c : cases) {
    escapes = 0;
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    press.ignore();
    const bool filtered = QApplication::sendEvent(c.target, &press);
    EXPECT_EQ(c.expected_escapes, escapes) << c.target->objectName().toStdString();
    if (c.swallowed) {
      EXPECT_TRUE(filtered);
    }
  }
}

TEST(MainWindowTest, MenuItemsAreMarkedWithAnImageNotACheck) {
  OffscreenApp();
  MainWindow window(QV_TEST_DATA_FOLDER);
  window.MarkMenuItem(MenuItem::kAutoSaveOn, true);
  window.SetMenuItemTitle(MenuItem::kAutoSave, "Auto Save ON");
  EXPECT_FALSE(window.action(MenuItem::kAutoSaveOn)->icon().isNull());
  EXPECT_FALSE(window.action(MenuItem::kAutoSaveOn)->isCheckable());
  EXPECT_EQ("Auto Save ON", window.action(MenuItem::kAutoSave)->text());
  window.MarkMenuItem(MenuItem::kAutoSaveOn, false);
  EXPECT_TRUE(window.action(MenuItem::kAutoSaveOn)->icon().isNull());
  window.SetMenuItemVisible(MenuItem::kWebSetup, false);
  EXPECT_FALSE(window.action(MenuItem::kWebSetup)->isVisible());
}

// Both windows show the logo, and the play button its image where the text
// was: the names stay for the accessibility tools and the tooltip.
TEST(WindowImagesTest, TheLogoAndThePlayButtonAreImagesOfTheDataFolder) {
  OffscreenApp();
  PeerListWindow peer_list(QV_TEST_DATA_FOLDER);
  peer_list.SetAppInfo("Pravelin", "Company_Logo.png", "1.2.5");
  MainWindow main_window(QV_TEST_DATA_FOLDER);
  main_window.SetLogo("Company_Logo.png");
  for (QLabel* logo : {peer_list.logo_label(), main_window.logo_label()}) {
    ASSERT_FALSE(logo->pixmap().isNull()) << logo->window()->objectName().toStdString();
    EXPECT_EQ(QSize(200, 64), logo->pixmap().size());
    EXPECT_EQ("Company_Logo.png", logo->accessibleName());
  }

  struct Case {
    const char* image;
    const char* text;
    QRgb centre_left;  // the disc's colour beside the symbol
  };
  const Case cases[] = {{"MAC_STOP-X.png", "Pause", qRgb(200, 50, 40)},
                        {"MAC_PLAY.png", "Play", qRgb(40, 150, 70)}};
  for (const Case& c : cases) {
    main_window.SetPlayButton(c.image, c.text);
    QPushButton* play = main_window.play_button();
    EXPECT_TRUE(play->text().isEmpty()) << c.image;
    EXPECT_EQ(c.text, play->toolTip());
    EXPECT_EQ(c.text, play->accessibleName());
    const QImage image = play->icon().pixmap(48, 48).toImage();
    ASSERT_FALSE(image.isNull()) << c.image;
    EXPECT_EQ(c.centre_left, image.pixel(8, 24) | 0xff000000u) << c.image;
  }

  // Without the files the button says what it does in words.
  MainWindow without_images("/nonexistent");
  without_images.SetPlayButton("MAC_PLAY.png", "Play");
  EXPECT_EQ("Play", without_images.play_button()->text());
}

}  // namespace

namespace {

// Closing the peer list is the application's exit, once per close.
TEST(PeerListWindowTest, ClosingTheWindowRunsTheExit) {
  OffscreenApp();
  PeerListWindow window;
  int exits = 0;
  window.on_close = [&] { ++exits; };
  window.ShowWindow("Pravelin");
  EXPECT_TRUE(window.close());
  EXPECT_EQ(1, exits);
}

// The main window has no close button of its own, but a window manager
// offers one: its close must not hide the window (a cast would go on that
// nobody sees); the application takes it.
TEST(MainWindowTest, AWindowManagersCloseLeavesTheWindowShown) {
  OffscreenApp();
  MainWindow window;
  int closes = 0;
  window.on_close = [&] { ++closes; };
  window.show();
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(1, closes);
}

}  // namespace
