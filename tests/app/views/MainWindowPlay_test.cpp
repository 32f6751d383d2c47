// The main window's play button, setup menu and alerts on Qt's offscreen
// platform, alone and driving the real controller.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <memory>
#include <vector>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/MainWindowController.h"
#include "app/views/MainWindow.h"
#include "common/NotificationManager.h"
#include "tests/app/core/MainWindowFakes.h"
#include "tests/app/views/OffscreenApp.h"

// Takes the URLs that QDesktopServices would hand to the browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // The handler is registered for the whole process and is called by method name through the
  // meta-object, hence Q_OBJECT, the slot and the moc include at the end. It must be in place
  // before the URL is opened.
  UrlCatcher() { QDesktopServices::setUrlHandler("http", this, "Open"); }
  // Gives http back to the desktop. The controller test depends on this: its second click on the
  // web remote item comes after the catcher's scope and has to fail to open a page.
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("http"); }
  Q_SLOT void Open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
  std::vector<std::string> urls;
};

namespace {

// Finds message boxes at any depth below the parent, hidden ones included. The result is null for
// no box and also for two or more, so a closed box that is not yet deleted makes the next lookup
// fail; callers run Settle() in between.
QMessageBox* OnlyMessageBox(QWidget* parent) {
  QList<QMessageBox*> boxes = parent->findChildren<QMessageBox*>();
  return boxes.size() == 1 ? boxes.front() : nullptr;
}

// The title must match exactly; null means that the box has no such button.
QAbstractButton* ButtonTitled(QMessageBox* box, const QString& title) {
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == title) return button;
  }
  return nullptr;
}

// Lets deleteLater and queued events run.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    // processEvents() leaves deferred deletes of the current loop level pending, so they are sent
    // explicitly. A deleteLater() called while round one processes its events is carried out at
    // the start of round two.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

TEST(MainWindowPlayTest, ButtonsAndMenuItemsReachTheirCallbacks) {
  OffscreenApp();
  MainWindow window;
  std::vector<std::string> calls;
  window.on_play_button = [&] { calls.push_back("play button"); };
  window.on_setup_button = [&] { calls.push_back("setup button"); };
  window.on_menu_item = [&](MenuItem item) {
    // Items are recorded by their enum value, so renumbering MenuItem changes the strings expected
    // below.
    calls.push_back("item " + std::to_string(static_cast<int>(item)));
  };
  window.play_button()->click();
  window.setup_button()->click();
  for (MenuItem item : {MenuItem::kPlay, MenuItem::kStop, MenuItem::k1280X800, MenuItem::kNTSC,
                        MenuItem::kLetterBox, MenuItem::kBackToSelectServer}) {
    window.action(item)->trigger();
  }
  // The order is that of the clicks and then of the loop: kPlay is 7, kStop 8, k1280X800 26, kNTSC
  // 14, kLetterBox 31 and kBackToSelectServer 11.
  const std::vector<std::string> expected = {"play button", "setup button", "item 7", "item 8",
                                             "item 26", "item 14", "item 31", "item 11"};
  EXPECT_EQ(expected, calls);
}

TEST(MainWindowPlayTest, ResolutionsAreGroupedUnderHdmiAndVga) {
  OffscreenApp();
  MainWindow window;
  // An action has a menu only if it heads a submenu, so the null checks below must pass before the
  // contents are counted.
  QMenu* hdmi = window.action(MenuItem::kHDMI)->menu();
  QMenu* vga = window.action(MenuItem::kVGA)->menu();
  ASSERT_NE(nullptr, hdmi);
  ASSERT_NE(nullptr, vga);
  EXPECT_EQ(10, hdmi->actions().size());
  EXPECT_EQ(5, vga->actions().size());
  EXPECT_TRUE(hdmi->actions().contains(window.action(MenuItem::kNTSC)));
  EXPECT_TRUE(hdmi->actions().contains(window.action(MenuItem::k1080P_60HZ)));
  EXPECT_TRUE(vga->actions().contains(window.action(MenuItem::k800X600)));
  EXPECT_TRUE(vga->actions().contains(window.action(MenuItem::k1366X768)));
  // Both groups sit in the setup menu.
  EXPECT_TRUE(window.setup_menu()->actions().contains(window.action(MenuItem::kHDMI)));
  EXPECT_TRUE(window.setup_menu()->actions().contains(window.action(MenuItem::kVGA)));
}

TEST(MainWindowPlayTest, MarksAreImagesAndTheCurrentModeIsRedArial16) {
  OffscreenApp();
  MainWindow window(QV_TEST_DATA_FOLDER);
  for (MenuItem item : {MenuItem::k1280X800, MenuItem::k16_10, MenuItem::kAutoRatio}) {
    window.MarkMenuItem(item, true);
    EXPECT_FALSE(window.action(item)->icon().isNull());
    // The mark is an icon and not Qt's check state: isChecked() stays false even while an item is
    // marked, so it can't be used to ask for the current choice.
    EXPECT_FALSE(window.action(item)->isCheckable());
    EXPECT_FALSE(window.action(item)->isChecked());
    window.MarkMenuItem(item, false);
    EXPECT_TRUE(window.action(item)->icon().isNull());
  }
  // The current mode item starts hidden, and its text is shown by a label of its own. That is why
  // font and colour are read from the label and not from the action.
  EXPECT_FALSE(window.action(MenuItem::kCurrentMode)->isVisible());
  window.SetMenuItemTitle(MenuItem::kCurrentMode, "Mirror Main");
  window.SetMenuItemVisible(MenuItem::kCurrentMode, true);
  QLabel* label = window.current_mode_label();
  EXPECT_EQ("Mirror Main", label->text());
  EXPECT_EQ("Arial", label->font().family());
  EXPECT_EQ(16, label->font().pointSize());
  EXPECT_EQ(QColor(Qt::red), label->palette().color(QPalette::WindowText));
}

TEST(MainWindowPlayTest, TheSetupMenuPopsUpAboveTheSetupButton) {
  OffscreenApp();
  MainWindow window;
  window.show();
  // The call has to return with the menu open; a blocking exec() would hold the test here.
  window.PopUpSetupMenu();
  EXPECT_TRUE(window.setup_menu()->isVisible());
  // A popup's position is in screen coordinates, while the button's own position is relative to
  // its parent, so the button's corner is mapped before the two are compared.
  const QPoint button = window.setup_button()->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(button.x(), window.setup_menu()->pos().x());
  window.setup_menu()->hide();
}

// A play shows the current mode in place of the Display Mode submenu, a
// stop the submenu again: then nothing of the mode item is left over the
// submenu's row, and the mouse opens the submenu.
TEST(MainWindowPlayTest, AfterAStopTheDisplayModeSubmenuOpensWithTheMouse) {
  OffscreenApp();
  MainWindow window;
  window.show();
  QMenu* menu = window.setup_menu();
  QAction* display_mode = window.action(MenuItem::kDisplayMode);
  // The second round starts from the state that the first stop left, so a leftover of the first
  // mode would show up there as well.
  for (const char* mode : {"Mirror Main", "Extend Mode"}) {
    SCOPED_TRACE(mode);
    // These three calls put the menu into the state of a play: the submenu's row gives way to the
    // label with the mode.
    window.SetMenuItemVisible(MenuItem::kDisplayMode, false);
    window.SetMenuItemTitle(MenuItem::kCurrentMode, mode);
    window.SetMenuItemVisible(MenuItem::kCurrentMode, true);
    window.PopUpSetupMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(window.current_mode_label()->isVisible());
    menu->hide();

    // The reverse, as after a stop. Both rows change while the menu is closed, so the next popup
    // has to lay them out anew.
    window.SetMenuItemVisible(MenuItem::kDisplayMode, true);
    window.SetMenuItemVisible(MenuItem::kCurrentMode, false);
    window.PopUpSetupMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The row's rectangle is in the menu's own coordinates, which childAt() and mouseClick() take
    // too. It is read once the menu is exposed, when its rows have been laid out.
    const QRect row = menu->actionGeometry(display_mode);
    ASSERT_FALSE(row.isEmpty());
    EXPECT_FALSE(window.current_mode_label()->isVisible());
    // childAt() returns null only where no visible child widget covers the point. A widget left
    // there would take the mouse events meant for the row.
    EXPECT_EQ(nullptr, menu->childAt(row.center())) << "something lies over the row";
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, row.center());
    // The submenu need not be open when the click returns, so events are run for up to five
    // seconds until it is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return display_mode->menu()->isVisible(); }, 5000));
    display_mode->menu()->hide();
    menu->hide();
  }
}

TEST(MainWindowPlayTest, AlertsCarryTheirTextsAndSheetsAnswer) {
  OffscreenApp();
  MainWindow window;
  window.show();
  window.ShowAlert("Login Error", "Please check login code again!!!");
  QMessageBox* alert = OnlyMessageBox(&window);
  ASSERT_NE(nullptr, alert);
  EXPECT_EQ("Login Error", alert->text());
  EXPECT_EQ("Please check login code again!!!", alert->informativeText());
  // An alert blocks the whole application, whereas the sheets further down block only their
  // window.
  EXPECT_EQ(Qt::ApplicationModal, alert->windowModality());
  EXPECT_TRUE(alert->isVisible());
  alert->button(QMessageBox::Ok)->click();
  Settle();
  // Closing the alert must also delete it, as a box that is merely hidden would still be found.
  EXPECT_EQ(nullptr, OnlyMessageBox(&window));

  struct Case {
    const char* alternate;
    const char* clicked;
    int code;
  };
  // The default button answers 1 and the alternate 0. An empty alternate title means no second
  // button: the last case has one button, "Yes", and its click gives 1.
  const Case cases[] = {{"No", "No", 0}, {"No", "Yes", 1}, {"", "Yes", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicked);
    std::vector<int> codes;
    window.ShowSheet("Confirm exit", "Do you really want to exit?", "Yes", c.alternate,
                     [&](int code) { codes.push_back(code); });
    QMessageBox* sheet = OnlyMessageBox(&window);
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ("Confirm exit", sheet->text());
    EXPECT_EQ("Do you really want to exit?", sheet->informativeText());
    EXPECT_EQ(Qt::WindowModal, sheet->windowModality());
    EXPECT_EQ(std::string(c.alternate).empty() ? 1 : 2, sheet->buttons().size());
    ASSERT_NE(nullptr, ButtonTitled(sheet, c.clicked));
    ButtonTitled(sheet, c.clicked)->click();
    // Checked before Settle(): the answer has to arrive within the click itself, and exactly once,
    // since a second call would make the vector longer.
    EXPECT_EQ(std::vector<int>{c.code}, codes);
    Settle();
  }
}

// The feature-set file's error appears at launch, while the main window is
// still hidden.
TEST(MainWindowPlayTest, AnErrorAlertShowsItsDescriptionDomainAndCode) {
  OffscreenApp();
  MainWindow window;
  window.PresentError("Open config", 200, "XML format error");
  QMessageBox* alert = OnlyMessageBox(&window);
  ASSERT_NE(nullptr, alert);
  EXPECT_EQ("XML format error", alert->text());
  // The domain and the code are joined in the smaller text, "Open config" and 200 giving "Open
  // config (200)", while the description becomes the main text.
  EXPECT_EQ("Open config (200)", alert->informativeText());
  EXPECT_EQ(QMessageBox::Critical, alert->icon());
  EXPECT_EQ(Qt::ApplicationModal, alert->windowModality());
  EXPECT_TRUE(alert->isVisible());
  alert->button(QMessageBox::Ok)->click();
  Settle();
  EXPECT_EQ(nullptr, OnlyMessageBox(&window));
}

TEST(MainWindowPlayTest, UrlsGoToTheDesktopsBrowser) {
  OffscreenApp();
  MainWindow window;
  UrlCatcher catcher;
  window.OpenUrl("http://192.0.2.2/remote/setup.html");
  EXPECT_EQ(std::vector<std::string>{"http://192.0.2.2/remote/setup.html"}, catcher.urls);
}

// The window driven by the real controller: the play button plays and
// turns into "Pause"; a refused login code shows its alert; the web page
// opens through the desktop.
TEST(MainWindowPlayTest, TheControllerDrivesTheWindow) {
  OffscreenApp();
  Journal journal;
  NotificationManager center;
  NotificationTranslatorApple translator(&center);
  MainWindow window;
  FakePeerListControl peer_list(&journal);
  FakeDisplayModes modes(&journal);
  LockedInterfaceThread interface_thread;
  RecordingPlayer player(&journal, &center);
  AppDelegate::Flags flags;
  bool auto_ratio = true;
  int current_ratio = 0;
  void* lan_domain = nullptr;
  MainWindowController::Services services;
  services.main_window = &window;
  services.peer_list = &peer_list;
  services.display_modes = &modes;
  services.interface_thread = &interface_thread;
  services.notifications = &translator;
  services.player = [&] { return &player; };
  // The state holds pointers to the locals above, so the test can read in `flags` what the
  // controller has set. They are declared before the controller and therefore outlive it.
  MainWindowController::State state;
  state.flags = &flags;
  state.auto_ratio = &auto_ratio;
  state.current_ratio = &current_ratio;
  state.lan_domain_handle = &lan_domain;
  MainWindowController controller(services, state);
  // The button has one callback for both directions: the first click starts the play, and the next
  // one, during the play, pauses it.
  window.on_play_button = [&] { controller.Play(); };
  window.on_menu_item = [&](MenuItem item) {
    if (item == MenuItem::kWebRemote) controller.WebRemote();
  };

  auto record = std::make_shared<BelongingsRecordApple>();
  // The same address goes into the record and into the fake list, and it returns below in the web
  // page's URL.
  record->GetBelongingsRecord().m_Address = "192.0.2.2";
  peer_list.listed.insert("192.0.2.2");
  controller.CurrentRecord(record);
  window.show();

  window.play_button()->click();
  EXPECT_TRUE(flags.isPlayed);
  EXPECT_EQ("Pause", window.play_button()->toolTip());
  EXPECT_EQ("MAC_STOP-X.png", window.play_button()->property("imageName").toString());
  EXPECT_EQ("Pause", window.action(MenuItem::kPlay)->text());
  EXPECT_EQ("Mirror Main", window.current_mode_label()->text());
  window.play_button()->click();
  EXPECT_TRUE(flags.isPaused);
  EXPECT_EQ("Play", window.play_button()->toolTip());

  // While the stop ends, neither the button nor the item takes a click.
  player.hold_reports = true;
  // With the player's reports held back, the stop stays unfinished, which makes the disabled state
  // observable. RunHeldReports() then delivers them, and both controls come back.
  controller.Stop();
  EXPECT_FALSE(window.play_button()->isEnabled());
  EXPECT_FALSE(window.action(MenuItem::kPlay)->isEnabled());
  player.RunHeldReports();
  EXPECT_TRUE(window.play_button()->isEnabled());
  EXPECT_TRUE(window.action(MenuItem::kPlay)->isEnabled());

  {
    // With a handler in place the page counts as opened, so the URL is caught and no alert
    // appears.
    UrlCatcher catcher;
    window.action(MenuItem::kWebRemote)->trigger();
    EXPECT_EQ(std::vector<std::string>{"http://192.0.2.2/remote"}, catcher.urls);
    EXPECT_EQ(nullptr, OnlyMessageBox(&window));
  }
  // Nothing opens web pages here (the offscreen platform has no browser):
  // the alert gives the address.
  window.action(MenuItem::kWebRemote)->trigger();
  QMessageBox* no_browser = OnlyMessageBox(&window);
  ASSERT_NE(nullptr, no_browser);
  EXPECT_EQ(MainWindowController::kPageNotOpenedMessage, no_browser->text().toStdString());
  EXPECT_NE(-1, no_browser->informativeText().indexOf("http://192.0.2.2/remote"));
  // This box must be closed and deleted before the login check. Otherwise OnlyMessageBox() would
  // find two boxes and return null.
  no_browser->close();
  Settle();

  controller.CheckLoginCode(record);
  // The test plays the receiver's part: it fetches the observer registered for the command's
  // return and calls it with an error code of 2.
  CommandReceiverApple::Observer on_return = player.ReturnOf("CheckLoginCode");
  ASSERT_TRUE(on_return);
  on_return({{"ErrorCode", UiValue::Int32(2)}}, nullptr);
  // The alert is looked for only after the work queued for the interface thread has run.
  interface_thread.RunAll();
  QMessageBox* alert = OnlyMessageBox(&window);
  ASSERT_NE(nullptr, alert);
  EXPECT_EQ("Login Error", alert->text());
  alert->close();
  Settle();
}

}  // namespace

#include "MainWindowPlay_test.moc"
