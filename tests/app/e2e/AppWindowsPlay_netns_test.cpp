// The application as the executable builds it, in process on Qt's X
// platform over a private Xorg (dummy driver) and a private PulseAudio, used
// through its real windows with Qt Test's mouse and key events against the
// receiver emulator on the second host: pick the found receiver, type its
// login code, play, pause, resume, stop, set the receiver's resolution and
// aspect ratio, open its web pages; play extend mode's virtual monitor,
// also beside a monitor of the user's; and, with a window manager, close the
// main window while playing, play with a wrong code, and exit while a stop
// ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/core/MainWindowController.h"
#include "app/views/ApplicationShell.h"
#include "app/views/ExitSignals.h"
#include "app/views/QtSettingsStore.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/app/e2e/AppDesktopFixture.h"
#include "tests/app/core/RecordingViews.h"
#include "tests/support/H264Probe.h"
#include "tests/support/LocalProcess.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"
#include "tests/support/XrandrOutputs.h"

namespace {

using landisc::Field;

const char kReceiverName[] = "Konferenzraum";
constexpr int kWaitMs = 90000;

// Runs Qt's events (the application's interface thread is this one) until
// `done` holds, at most `timeout_ms`.
bool RunUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QTest::qWait(20);
  }
  return true;
}

QMessageBox* VisibleMessageBox(const QString& text) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible() && box->text() == text) return box;
  }
  return nullptr;
}

// The visible top-level windows, for a failure's message: which alerts are
// open, and which window has the input (the active modal or popup one).
std::string OpenWindows() {
  std::ostringstream text;
  text << "open windows:";
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible()) continue;
    text << "\n  " << widget->metaObject()->className() << " \"" << widget->windowTitle().toStdString() << "\"";
    if (auto* box = qobject_cast<QMessageBox*>(widget)) text << " saying \"" << box->text().toStdString() << "\"";
    if (widget == QApplication::activeModalWidget()) text << " (active modal)";
    if (widget == QApplication::activePopupWidget()) text << " (active popup)";
  }
  return text.str();
}

int DistinctColours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

// Clicks an item of a popped-up menu where the user would.
void ClickMenuItem(QMenu* menu, QAction* action) {
  const QPoint at = menu->actionGeometry(action).center();
  QTest::mouseMove(menu, at);
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
}

double ColourDistance(const qvtest::MeanColour& a, const qvtest::MeanColour& b) {
  return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}

class AppWindowsPlayNetnsTest : public AppDesktopFixture {
 protected:
  AppWindowsPlayNetnsTest() : AppDesktopFixture(kReceiverName) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AppDesktopFixture::SetUp());
    PaintScreen("#3090D0");
    setenv("DISPLAY", xserver_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    InstallUrlCapture();
    static int argc = 1;
    static char name[] = "app_windows_play";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    application_->setQuitOnLastWindowClosed(false);
    StartEmulator();
  }

  void TearDown() override {
    shell_.reset();
    application_.reset();
    AppDesktopFixture::TearDown();
  }

  void PaintScreen(const std::string& colour) {
    int status = -1;
    xserver_->Run("xsetroot -solid '" + colour + "'", &status);
    ASSERT_EQ(0, status);
  }

  // Qt hands web pages to xdg-open, else to $BROWSER: both are a script
  // that writes the URL down.
  void InstallUrlCapture() {
    const std::string bin = dir_ + "/bin";
    ::mkdir(bin.c_str(), 0700);
    const std::string script = bin + "/xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" << dir_ << "/urls'\n";
    ::chmod(script.c_str(), 0700);
    setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
    setenv("BROWSER", script.c_str(), 1);
  }

  void StartApplication() {
    ApplicationShell::Stores stores;
    const std::string ini = dir_ + "/qvsender.ini";
    std::ofstream(ini) << "[General]\nLanAccountName=" << kAccount << "\n";
    stores.settings = std::make_unique<QtSettingsStore>(ini);
    auto credentials = std::make_unique<MemoryCredentials>();
    credentials->secrets["LanAccountPassword"] = kPassword;
    stores.credentials = std::move(credentials);
    shell_ = std::make_unique<ApplicationShell>(std::move(stores));
    shell_->Launch();
  }

  size_t Count(const std::string& event) const { return Events().Lines(event).size(); }
  bool WaitForCount(const std::string& event, size_t count, int timeout_ms = kWaitMs) {
    return RunUntil([&] { return Count(event) >= count; }, timeout_ms);
  }
  // A command the emulator received with an "Index" argument of `index`.
  bool WaitForCommand(const std::string& name, int index) {
    const std::string wanted_name = "\"name\": \"" + name + "\"";
    const std::string wanted_index = "\"Index\": {\"type\": \"OT_S32\", \"value\": " + std::to_string(index) + "}";
    return RunUntil([&] {
      for (const std::string& line : Events().Lines("command_received")) {
        if (line.find(wanted_name) != std::string::npos && line.find(wanted_index) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Runs events until no picture has come for `quiet_ms`.
  bool WaitForQuietPictures(int quiet_ms, int timeout_ms) {
    size_t last = Count("video_frame");
    auto changed = std::chrono::steady_clock::now();
    return RunUntil(
        [&] {
          const size_t now = Count("video_frame");
          if (now != last) {
            last = now;
            changed = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - changed >= std::chrono::milliseconds(quiet_ms);
        },
        timeout_ms);
  }
  qvtest::MeanColour LastPictureColour() {
    const std::string path = dir_ + "/video.h264";
    const qvtest::ProbedVideo video = qvtest::ProbeH264(path);
    EXPECT_GT(video.frames, 0) << "ffprobe decoded nothing of " << path;
    if (video.frames == 0) return {};
    return qvtest::MeanColourOfPicture(path, video, video.frames - 1);
  }

  // Pops up the setup menu with the setup button and clicks `item`, first
  // opening the submenu it sits in, if any.
  void ChooseFromSetupMenu(MenuItem item) {
    MainWindow& window = shell_->main_window();
    // The receiver's replies to the menu's questions re-mark and re-show
    // items while the menu is open, which moves them and drops a click in
    // flight: the click waits until both replies are in (the resolution
    // reply marks every aspect item anew; this receiver is on VGA).
    int remarks = 0;
    const QMetaObject::Connection remarked =
        QObject::connect(window.action(MenuItem::kLetterBox), &QAction::changed, [&] { ++remarks; });
    QTest::mouseClick(window.setup_button(), Qt::LeftButton);
    QMenu* menu = window.setup_menu();
    const bool settled = RunUntil([&] {
      return menu->isVisible() && remarks > 0 && window.action(MenuItem::kVGA)->isVisible() &&
             !window.action(MenuItem::kHDMI)->isVisible();
    });
    QObject::disconnect(remarked);
    ASSERT_TRUE(settled) << "the setup menu did not pop up with the receiver's answers";
    QAction* action = window.action(item);
    if (!menu->actions().contains(action)) {
      QAction* group = SubmenuHolding(menu, action);
      ASSERT_NE(nullptr, group) << "the item is in no submenu of the setup menu";
      ASSERT_TRUE(group->isVisible());
      ClickMenuItem(menu, group);
      menu = group->menu();
      ASSERT_TRUE(RunUntil([&] { return menu->isVisible(); }, 30000)) << "the submenu did not open";
    }
    ASSERT_TRUE(action->isVisible() && action->isEnabled());
    ASSERT_FALSE(menu->actionGeometry(action).isEmpty());
    ClickMenuItem(menu, action);
    ASSERT_TRUE(RunUntil([&] { return !window.setup_menu()->isVisible(); }, 30000));
  }

  static QAction* SubmenuHolding(QMenu* menu, QAction* action) {
    for (QAction* each : menu->actions()) {
      if (each->menu() && each->menu()->actions().contains(action)) return each;
    }
    return nullptr;
  }

  // Clicks the listed receiver's row, types `code` into the login-code field
  // and clicks the login button.
  void LogInWith(const std::string& code) {
    PeerListWindow& list = shell_->peer_list();
    QTableWidgetItem* first = list.table()->item(0, 0);
    ASSERT_NE(nullptr, first);
    const QPoint row = list.table()->visualItemRect(first).center();
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QTest::mouseClick(list.login_code_field(), Qt::LeftButton);
    list.login_code_field()->selectAll();
    QTest::keyClick(list.login_code_field(), Qt::Key_Backspace);
    QTest::keyClicks(list.login_code_field(), QString::fromStdString(code));
    QTest::mouseClick(list.button("login"), Qt::LeftButton);
  }

  bool WaitForListedReceiver() {
    PeerListWindow& list = shell_->peer_list();
    return RunUntil([&] { return list.isVisible() && list.table()->rowCount() == 1; });
  }

  std::vector<std::string> OutputsOn() { return qvtest::OutputsOn(*xserver_); }

  // The window manager's close of `window`, as a user makes it: the
  // pointer comes onto the window, which the manager then makes its
  // current one (and says so on the root window), then the manager's key.
  void CloseWithWindowManager(QWidget* window) {
    // A slow first scan may have shown the scan alert, which would block
    // the close as it blocks every other window: the user answers it first.
    if (QMessageBox* scan_fail = VisibleMessageBox("Device scan fail")) {
      QTest::mouseClick(scan_fail->button(QMessageBox::Ok), Qt::LeftButton);
      ASSERT_TRUE(RunUntil([] { return VisibleMessageBox("Device scan fail") == nullptr; }, 30000))
          << OpenWindows();
    }
    ASSERT_EQ(nullptr, QApplication::activeModalWidget());
    const QPoint centre = window->mapToGlobal(window->rect().center());
    const unsigned long id = window->winId();
    int status = -1;
    xserver_->Run("xdotool mousemove 0 0 mousemove " + std::to_string(centre.x()) + " " +
                      std::to_string(centre.y()),
                  &status);
    ASSERT_EQ(0, status);
    ASSERT_TRUE(RunUntil([&] { return ActiveWindow() == id; }, 30000))
        << "the window manager did not make the window its current one";
    xserver_->Run("xdotool key ctrl+alt+Escape", &status);
    ASSERT_EQ(0, status);
  }

  // The window the window manager names active on the root window; 0 for
  // none.
  unsigned long ActiveWindow() {
    const std::string line = xserver_->Run("xprop -root _NET_ACTIVE_WINDOW");
    const size_t hex = line.find("0x");
    return hex == std::string::npos ? 0 : std::stoul(line.substr(hex), nullptr, 16);
  }

  // Logs in to the receiver, allows extend mode (the launch forbids it
  // without a feature-set file) and chooses it from the setup menu; the
  // virtual monitor makes `screens` screens.
  void EnterExtendMode(int screens) {
    ASSERT_NO_FATAL_FAILURE(StartApplication());
    ASSERT_TRUE(WaitForListedReceiver());
    ASSERT_NO_FATAL_FAILURE(LogInWith(kLoginCode));
    MainWindow& main_window = shell_->main_window();
    ASSERT_TRUE(RunUntil([&] { return main_window.isVisible(); })) << "the main window did not open";
    DisplayModeController& modes = shell_->app().display_modes();
    modes.SetAllowed(true, true);
    modes.MakeConnectionToVDD();
    ASSERT_TRUE(modes.IsConnected()) << "no spare output to plug";
    main_window.SetMenuItemVisible(MenuItem::kExtendMode, true);
    ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kExtendMode));
    ASSERT_TRUE(RunUntil([&] { return QGuiApplication::screens().size() == screens; }))
        << "Qt never saw the virtual monitor";
    EXPECT_TRUE(modes.IsExtend());
  }

  std::unique_ptr<QApplication> application_;
  std::unique_ptr<ApplicationShell> shell_;
};

TEST_F(AppWindowsPlayNetnsTest, AUserPlaysTheDesktopToTheFoundReceiverAndControlsIt) {
  ASSERT_NO_FATAL_FAILURE(StartApplication());
  PeerListWindow& list = shell_->peer_list();
  MainWindow& main_window = shell_->main_window();

  // The found receiver is listed in the table and the combo box.
  ASSERT_TRUE(WaitForListedReceiver()) << "rows: " << list.table()->rowCount();
  ASSERT_EQ(1, list.server_box()->count());
  EXPECT_EQ(kReceiverName, list.server_box()->itemText(0).toStdString());
  bool name_in_row = false;
  for (int column = 0; column < list.table()->columnCount(); ++column) {
    QTableWidgetItem* cell = list.table()->item(0, column);
    name_in_row = name_in_row || (cell && cell->text() == kReceiverName);
  }
  EXPECT_TRUE(name_in_row);

  // A wrong login code: the alert, and the list stays.
  ASSERT_NO_FATAL_FAILURE(LogInWith("0000"));
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (alert = VisibleMessageBox("Login Error")) != nullptr; }))
      << "no \"Login Error\" alert";
  EXPECT_EQ("Please check login code again!!!", alert->informativeText().toStdString());
  QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([] { return VisibleMessageBox("Login Error") == nullptr; }, 30000))
      << OpenWindows();
  EXPECT_TRUE(list.isVisible());
  EXPECT_FALSE(main_window.isVisible());

  // The right one opens the main window.
  ASSERT_NO_FATAL_FAILURE(LogInWith(kLoginCode));
  ASSERT_TRUE(RunUntil([&] { return main_window.isVisible(); })) << "the main window did not open";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window, 30000));
  EXPECT_GT(DistinctColours(main_window.grab().toImage()), 3) << "the main window is drawn blank";

  // Play: pictures at the agreed size, with sound.
  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount("video_frame", 10)) << ReadFile(dir_ + "/emulator.out");
  ASSERT_TRUE(WaitForCount("audio_config", 1));
  ASSERT_TRUE(WaitForCount("audio_frame", 10));
  const std::vector<std::string> answers = Events().Lines("auth_answer");
  ASSERT_FALSE(answers.empty());
  const qvtest::ProbedVideo video = qvtest::ProbeH264(dir_ + "/video.h264");
  EXPECT_EQ(std::atoi(Field(answers.back(), "video_width").c_str()), video.width);
  EXPECT_EQ(std::atoi(Field(answers.back(), "video_height").c_str()), video.height);
  EXPECT_GT(video.width, 0);

  // The receiver's setup while playing: a resolution and an aspect ratio.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::k1280X800));
  EXPECT_TRUE(WaitForCommand("SetResolution", 13));
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kPanScan));
  EXPECT_TRUE(WaitForCommand("SetAspectRatio", 1));

  // Pause keeps the last picture: only keep-alive repeats come, and a new
  // colour on the screen does not reach the receiver until the resume.
  const qvtest::MeanColour played = LastPictureColour();
  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForQuietPictures(1000, 30000)) << "pictures kept coming while paused";
  ASSERT_NO_FATAL_FAILURE(PaintScreen("#D06020"));
  const size_t at_paint = Count("video_frame");
  ASSERT_TRUE(WaitForCount("video_frame", at_paint + 2, 30000)) << "no keep-alive picture";
  EXPECT_LT(ColourDistance(played, LastPictureColour()), 30.0) << "the paused picture changed";

  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  const size_t at_resume = Count("video_frame");
  ASSERT_TRUE(WaitForCount("video_frame", at_resume + 20)) << "no pictures after resume";
  EXPECT_GT(ColourDistance(played, LastPictureColour()), 60.0) << "the resumed picture is the old one";

  // Stop ends every stream.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kStop));
  const size_t accepted = Count("stream_accepted");
  EXPECT_GE(accepted, 2u);
  EXPECT_TRUE(WaitForCount("stream_closed", accepted)) << "accepted " << accepted << ", closed "
                                                       << Count("stream_closed");

  // The receiver's web pages. Without a feature-set file that allows it the
  // web-setup item stays hidden; the remote page is always there.
  EXPECT_FALSE(main_window.action(MenuItem::kWebSetup)->isVisible());
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kWebRemote));
  const std::string expected = "http://" + qvtest::Peer(2).address + "/remote\n";
  EXPECT_TRUE(RunUntil([&] { return ReadFile(dir_ + "/urls") == expected; }, 30000))
      << ReadFile(dir_ + "/urls");

  shell_->Exit();
}

// Extend mode, once allowed (the launch forbids it without a feature-set
// file), plugs the spare output as a second screen, and a play captures
// that screen; "Mirror Main" unplugs it, and the exit leaves the outputs as
// they were.
TEST_F(AppWindowsPlayNetnsTest, ExtendModePlaysTheVirtualMonitorAndTheExitRestoresTheOutputs) {
  const std::vector<std::string> outputs_before = OutputsOn();
  ASSERT_EQ(1u, outputs_before.size());
  ASSERT_NO_FATAL_FAILURE(EnterExtendMode(2));
  MainWindow& main_window = shell_->main_window();
  EXPECT_EQ(2u, OutputsOn().size());

  // The extended screen wears a colour of its own: a window over all of it.
  QScreen* extended = nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) extended = screen;
  }
  ASSERT_NE(nullptr, extended);
  QWidget paint;
  paint.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  paint.setAutoFillBackground(true);
  QPalette palette = paint.palette();
  palette.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
  paint.setPalette(palette);
  paint.setGeometry(extended->geometry());
  paint.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&paint, 30000));

  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount("video_frame", 10)) << ReadFile(dir_ + "/emulator.out");
  const qvtest::MeanColour seen = LastPictureColour();
  EXPECT_NEAR(0x20, seen.red, 24.0);
  EXPECT_NEAR(0xC0, seen.green, 24.0);
  EXPECT_NEAR(0x40, seen.blue, 24.0);
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kStop));
  const size_t accepted = Count("stream_accepted");
  EXPECT_TRUE(WaitForCount("stream_closed", accepted));
  paint.hide();

  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kMirrorMain));
  EXPECT_TRUE(RunUntil([] { return QGuiApplication::screens().size() == 1; }))
      << "the virtual monitor stayed";
  EXPECT_EQ(outputs_before, OutputsOn());

  // Extend again, and let the exit take it away.
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kExtendMode));
  ASSERT_TRUE(RunUntil([] { return QGuiApplication::screens().size() == 2; }));
  shell_->Exit();
  EXPECT_EQ(outputs_before, OutputsOn());
}

// Two pictures that a decoder keeps well apart: blocks of 120 pixels, each
// of one colour, vertical bars on the user's own monitor and a chequerboard
// on the virtual monitor.
uint32_t UsersMonitorPattern(int x, int) {
  static const uint32_t kBars[] = {0xE04030, 0x30C050, 0x3050E0, 0xE0D040};
  return kBars[(x / 120) % 4];
}

uint32_t VirtualMonitorPattern(int x, int y) { return (x / 120 + y / 120) % 2 ? 0x203060 : 0xF0B0D0; }

// A frameless window over the whole of `screen` showing `pattern`.
std::unique_ptr<QLabel> CoverScreen(QScreen* screen, uint32_t (*pattern)(int, int)) {
  const QRect area = screen->geometry();
  QImage image(area.size(), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, 0xFF000000u | pattern(x, y));
  }
  auto cover = std::make_unique<QLabel>();
  cover->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  cover->setPixmap(QPixmap::fromImage(image));
  cover->setGeometry(area);
  cover->show();
  return cover;
}

QScreen* ScreenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == name) return screen;
  }
  return nullptr;
}

// The user's own second monitor (4:3) is on an output listed before the
// spare one that the application plugs (16:9): extend mode sends the
// plugged monitor and never the user's, and tells the receiver the plugged
// monitor's aspect ratio (the receiver's 1024x768 output suits 4:3, so only
// the plugged monitor's shape makes the sender ask for 16:9); once the
// plugged monitor is off a play is refused with an alert instead of sending
// another display.
TEST_F(AppWindowsPlayNetnsTest, ExtendModeSendsThePluggedMonitorNeverTheUsersSecondMonitor) {
  emulator_.reset();
  ASSERT_NO_FATAL_FAILURE(StartEmulator({"--resolution", "12"}));
  ASSERT_TRUE(xserver_->EnableOutput("DUMMY1", "1024x768"));
  ASSERT_TRUE(RunUntil([] { return QGuiApplication::screens().size() == 2; })) << "Qt never saw DUMMY1";
  const std::vector<std::string> outputs_before = OutputsOn();
  ASSERT_NO_FATAL_FAILURE(EnterExtendMode(3));
  QScreen* users = ScreenNamed("DUMMY1");
  QScreen* plugged = ScreenNamed("DUMMY2");
  ASSERT_NE(nullptr, users);
  ASSERT_NE(nullptr, plugged) << "the virtual monitor is not the next spare output";
  ASSERT_EQ(QSize(1920, 1080), plugged->geometry().size());
  const std::unique_ptr<QLabel> users_cover = CoverScreen(users, UsersMonitorPattern);
  const std::unique_ptr<QLabel> plugged_cover = CoverScreen(plugged, VirtualMonitorPattern);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(users_cover.get(), 30000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(plugged_cover.get(), 30000));

  MainWindow& main_window = shell_->main_window();
  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount("video_frame", 10)) << ReadFile(dir_ + "/emulator.out");
  const std::string path = dir_ + "/video.h264";
  const qvtest::ProbedVideo video = qvtest::ProbeH264(path);
  ASSERT_GT(video.frames, 0) << "ffprobe decoded nothing of " << path;
  const std::string picture = qvtest::RgbOfPicture(path, video, video.frames - 1);
  // Each monitor's pattern as the sender would scale that monitor into the
  // picture.
  const auto scaled = [&](uint32_t (*pattern)(int, int), QScreen* monitor) {
    const QSize source = monitor->geometry().size();
    return [&video, pattern, source](int x, int y) {
      return pattern(x * source.width() / video.width, y * source.height() / video.height);
    };
  };
  const double against_plugged = qvtest::PsnrOfPicture(picture, video, scaled(VirtualMonitorPattern, plugged));
  const double against_users = qvtest::PsnrOfPicture(picture, video, scaled(UsersMonitorPattern, users));
  std::fprintf(stderr, "PSNR of the received picture: %.1f dB against the plugged monitor, %.1f dB against the "
               "user's\n", against_plugged, against_users);
  EXPECT_GT(against_plugged, 25.0);
  EXPECT_LT(against_users, 15.0);
  EXPECT_TRUE(WaitForCommand("SetAspectRatio", 4)) << "the plugged monitor's 16:9 was not asked for";
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kStop));
  EXPECT_TRUE(WaitForCount("stream_closed", Count("stream_accepted")));
  ASSERT_TRUE(RunUntil([&] { return main_window.play_button()->isEnabled(); }, 30000)) << "the stop never ended";

  // The area, too, is chosen on the plugged monitor, not on the user's.
  main_window.on_menu_item(MenuItem::kMirrorSpecificArea);
  ASSERT_NE(nullptr, shell_->area_selection()) << "no area selection opened";
  EXPECT_EQ(plugged, shell_->area_selection()->screen());
  EXPECT_EQ(plugged->availableGeometry(), shell_->area_selection()->geometry());
  shell_->area_selection()->close();
  main_window.on_menu_item(MenuItem::kMirrorSpecificArea);  // area mode off again

  // Somebody switches the virtual monitor off: the play is refused, and the
  // alert says why.
  int status = -1;
  xserver_->Run("xrandr --output DUMMY2 --off", &status);
  ASSERT_EQ(0, status);
  ASSERT_TRUE(RunUntil([] { return QGuiApplication::screens().size() == 2; }));
  const size_t pictures = Count("video_frame");
  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  QMessageBox* refused = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (refused = VisibleMessageBox("Play Error")) != nullptr; }))
      << "the play without the virtual monitor was not refused";
  EXPECT_EQ(MainWindowController::kNoVirtualMonitorText, refused->informativeText().toStdString());
  EXPECT_EQ(pictures, Count("video_frame"));
  QTest::mouseClick(refused->button(QMessageBox::Ok), Qt::LeftButton);
  shell_->Exit();
  EXPECT_EQ(outputs_before, OutputsOn());
}

// A user's walk with a window manager and automatic adjustment on (the
// receiver's resolution is 720p): the window manager's close of the main
// window while playing asks first and, once answered, shows the peer list
// with the cast ended; a play from the list without the login code is
// refused and leaves the screen mode as it was; an exit signal while a
// stop ends closes the application within a few seconds, the streams
// closed and the mode restored.
TEST_F(AppWindowsPlayNetnsTest, AWalkWithAWindowManagerLeavesNoHiddenCastAndNoChangedMode) {
  emulator_.reset();
  ASSERT_NO_FATAL_FAILURE(StartEmulator({"--resolution", "6"}));
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  const std::vector<std::string> outputs_before = OutputsOn();
  ASSERT_EQ(1u, outputs_before.size());
  ASSERT_NO_FATAL_FAILURE(StartApplication());
  PeerListWindow& list = shell_->peer_list();
  MainWindow& main_window = shell_->main_window();
  ASSERT_TRUE(WaitForListedReceiver());
  ASSERT_NO_FATAL_FAILURE(LogInWith(kLoginCode));
  ASSERT_TRUE(RunUntil([&] { return main_window.isVisible(); })) << "the main window did not open";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window, 30000));
  ASSERT_NO_FATAL_FAILURE(ChooseFromSetupMenu(MenuItem::kAutoAdjOn));
  ASSERT_TRUE(shell_->app().auto_adjust());

  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount("video_frame", 10)) << ReadFile(dir_ + "/emulator.out");

  // The close while playing: the window stays, and the pictures go on
  // while the question is open.
  ASSERT_NO_FATAL_FAILURE(CloseWithWindowManager(&main_window));
  QMessageBox* confirm = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (confirm = VisibleMessageBox("Confirm exit")) != nullptr; }, 30000))
      << "the close asked nothing";
  EXPECT_TRUE(main_window.isVisible());
  EXPECT_FALSE(list.isVisible());
  const size_t asked_at = Count("video_frame");
  EXPECT_TRUE(WaitForCount("video_frame", asked_at + 3, 30000));
  QAbstractButton* yes = nullptr;
  for (QAbstractButton* button : confirm->buttons()) {
    if (button->text() == "Yes") yes = button;
  }
  ASSERT_NE(nullptr, yes);
  QTest::mouseClick(yes, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([&] { return list.isVisible() && !main_window.isVisible(); }, 30000));
  EXPECT_TRUE(WaitForCount("stream_closed", Count("stream_accepted"))) << "the cast went on";
  ASSERT_TRUE(RunUntil([&] { return main_window.play_button()->isEnabled(); }, 30000))
      << "the stop never ended";
  EXPECT_EQ(outputs_before, OutputsOn());

  // The list found the receiver again, without its code: the play from
  // the list is refused for its code, and the screen mode is the one from
  // before.
  ASSERT_TRUE(RunUntil([&] { return list.server_box()->count() == 1; })) << "the receiver was not found again";
  QTableWidgetItem* first = list.table()->item(0, 0);
  ASSERT_NE(nullptr, first);
  QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list.table()->visualItemRect(first).center());
  QTest::mouseClick(list.button("play"), Qt::LeftButton);
  QMessageBox* refused = nullptr;
  ASSERT_TRUE(RunUntil([&] { return (refused = VisibleMessageBox("Play Error")) != nullptr; }))
      << "the play without a code was not refused";
  EXPECT_EQ("Error: AuthenticationFailed", refused->informativeText().toStdString());
  EXPECT_EQ(outputs_before, OutputsOn()) << "the refused play left the receiver's mode behind";
  QTest::mouseClick(refused->button(QMessageBox::Ok), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([] { return VisibleMessageBox("Play Error") == nullptr; }, 30000))
      << OpenWindows();

  // An exit signal while a stop ends, as the executable takes it.
  ASSERT_NO_FATAL_FAILURE(LogInWith(kLoginCode));
  ASSERT_TRUE(RunUntil([&] { return main_window.isVisible(); })) << "the main window did not open again";
  const size_t played_before = Count("video_frame");
  QTest::mouseClick(main_window.play_button(), Qt::LeftButton);
  ASSERT_TRUE(WaitForCount("video_frame", played_before + 10)) << ReadFile(dir_ + "/emulator.out");
  bool exited = false;
  ExitSignals exit_signals([&] {
    shell_->Exit();
    exited = true;
  });
  main_window.action(MenuItem::kStop)->trigger();
  ASSERT_FALSE(main_window.play_button()->isEnabled()) << "no stop under way";
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(0, raise(SIGTERM));
  ASSERT_TRUE(RunUntil([&] { return exited; }, 60000)) << "the exit signal was not taken";
  shell_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20))
      << "the exit took too long";
  EXPECT_TRUE(WaitForCount("stream_closed", Count("stream_accepted"), 30000));
  EXPECT_EQ(outputs_before, OutputsOn());
}

}  // namespace
