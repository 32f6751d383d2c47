/*
 * Runs the receiver list window and its property sheet, both real widgets, under the real
 * PeerListWindowController, with simulated mouse and keyboard input. The fixture connects them and
 * shows the list; records then enter either through addBelongingRecord or through the sheet's Done
 * button. Results are read from the widgets, from the controller's records and from the list of
 * calls that the recorded application actions keep. Time is manual: the scan timer's effect
 * appears only when a test fires it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/PeerListWindowController.h"
#include "app/core/PeerPropertyEditController.h"
#include "app/core/ReceiverAddress.h"
#include "app/views/PeerListWindow.h"
#include "app/views/PeerPropertyEditSheet.h"
#include "tests/app/core/RecordingPeerList.h"
#include "tests/app/views/OffscreenApp.h"

namespace {

// Builds a record as if a receiver had been found on the network. The feature bits decide the type
// shown in the table's third column: the default 3 is listed as "Desktop" and 2 as "Cam".
PeerRecordRef LanRecord(const std::string& name, const std::string& address,
                        uint32_t features = 3) {
  auto record = std::make_shared<BelongingsRecordApple>();
  BelongingsRecord& peer = record->GetBelongingsRecord();
  peer.m_Name = name;
  peer.m_Address = address;
  peer.m_CommWay = 1;
  peer.m_DiscoveringState = 1;
  peer.m_SupportedFeatures = features;
  return record;
}

// The real window and sheet driven by the real controller; only the
// application and the timer are recorded.
class PeerListViewTest : public ::testing::Test {
 protected:
  // The controller gets plain pointers to the fixture's members. The wait for exposure ensures
  // that the window is on screen before a test sends it clicks.
  PeerListViewTest() {
    PeerListWindowController::Services services;
    services.view = &window_;
    services.edit_sheet = &sheet_;
    services.actions = &actions_;
    services.timer = &timer_;
    controller_ = std::make_unique<PeerListWindowController>(services);
    controller_->ShowList();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  void ClickRow(int row) {
    QTableWidget* table = window_.table();
    // The cell's rectangle is in viewport coordinates, so the click goes to the viewport and not
    // to the table, whose headers would shift the point. The row must exist.
    const QRect cell = table->visualItemRect(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  }

  QApplication* app_ = OffscreenApp();  // before any widget
  PeerListWindow window_;
  // A child of the window yet also a member: declared after it, the sheet is destroyed first and
  // leaves the window's child list. In the reverse order the window would delete a member.
  PeerPropertyEditSheet sheet_{&window_};
  RecordingPeerListActions actions_;
  ManualInterfaceTimer timer_;
  // Declared last and so destroyed first, while the views, actions and timer it points to still
  // exist.
  std::unique_ptr<PeerListWindowController> controller_;
};

TEST_F(PeerListViewTest, TheTableAndComboBoxShowWhatTheControllerListed) {
  // The escapes are the UTF-8 bytes of an accented e. The second one ends before the "u", which is
  // no hexadecimal digit.
  controller_->addBelongingRecord(LanRecord("Salle de r\xC3\xA9union", "192.0.2.2"));
  controller_->addBelongingRecord(LanRecord("Hall", "192.0.2.3", 2));
  controller_->addBelongingRecord(LanRecord("Hall", "192.0.2.3", 2));  // known: dropped
  EXPECT_EQ("Pravelin", window_.windowTitle());
  EXPECT_EQ("Pravelin", window_.title_label()->text());
  EXPECT_EQ("1.2.5", window_.version_label()->text());
  EXPECT_EQ("Company_Logo.png", window_.logo_label()->objectName());
  QTableWidget* table = window_.table();
  // Three records were added but two rows are expected, as the repeated one is dropped.
  ASSERT_EQ(2, table->rowCount());
  const char* expected[2][3] = {{"Salle de r\xC3\xA9union", "192.0.2.2", "Desktop"},
                                {"Hall", "192.0.2.3", "Cam"}};
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(QString::fromUtf8(expected[row][column]), table->item(row, column)->text());
    }
  }
  QComboBox* servers = window_.server_box();
  ASSERT_EQ(2, servers->count());
  EXPECT_EQ(QString::fromUtf8("Salle de r\xC3\xA9union"), servers->itemText(0));
  EXPECT_EQ("Hall", servers->itemText(1));
  // The first receiver listed becomes the combo box's choice and stays so when a second is added.
  EXPECT_EQ(0, servers->currentIndex());

  // A row clicked and removed takes its combo box item with it.
  ClickRow(0);
  EXPECT_EQ(0, window_.SelectedRow());
  QTest::mouseClick(window_.button("remove"), Qt::LeftButton);
  // The table and the combo box must lose the same entry, since a row and an item with the same
  // index stand for the same receiver.
  ASSERT_EQ(1, table->rowCount());
  EXPECT_EQ("Hall", table->item(0, 0)->text());
  ASSERT_EQ(1, servers->count());
  EXPECT_EQ("Hall", servers->itemText(0));

  controller_->ClearRecord();
  EXPECT_EQ(0, table->rowCount());
  EXPECT_EQ(0, servers->count());
  EXPECT_EQ("", servers->currentText());
}

TEST_F(PeerListViewTest, TypingTheCodeAndPressingLoginReachesTheController) {
  controller_->addBelongingRecord(LanRecord("Room", "192.0.2.2"));
  controller_->addBelongingRecord(LanRecord("Hall", "192.0.2.3"));
  QTest::keyClick(window_.server_box(), Qt::Key_Down);  // the second receiver
  ASSERT_EQ(1, window_.server_box()->currentIndex());
  QTest::keyClicks(window_.login_code_field(), "4711");
  QTest::mouseClick(window_.button("login"), Qt::LeftButton);
  // The calls have not been cleared since the fixture was built, so this also proves that listing
  // two receivers triggers no action. The order counts: the receiver is made current before its
  // login code is checked.
  EXPECT_EQ((std::vector<std::string>{"CurrentRecord Hall", "GetResolution Hall",
                                      "CurrentRecordItem Hall 192.0.2.3 Desktop",
                                      "CheckLoginCode Hall"}),
            actions_.calls);
  // The typed code is stored in the record itself, at index 1 for the second receiver.
  EXPECT_EQ("4711", controller_->DiscoveredRecords().at(1)->GetBelongingsRecord().m_Password);

  // The play buttons take the clicked row's receiver.
  actions_.calls.clear();
  // The login above was for Hall, so "Room" in the calls shows that play follows the clicked row
  // and not the earlier login.
  ClickRow(0);
  for (const char* action : {"play", "pause", "resume", "stop"}) {
    QTest::mouseClick(window_.button(action), Qt::LeftButton);
  }
  // Only the play call names a receiver; pause, resume and stop act on whatever is playing.
  EXPECT_EQ((std::vector<std::string>{"PlayPeerMedia Room", "SuspendPeerMedia", "ResumePeerMedia",
                                      "StopPeerMedia"}),
            actions_.calls);
  actions_.calls.clear();
  QTest::mouseClick(window_.button("exit"), Qt::LeftButton);
  EXPECT_EQ(std::vector<std::string>{"ExitApp"}, actions_.calls);
}

// The "+" click returns with the sheet open, modal on the window, and no
// nested event loop: exits and other input are not held up by the sheet.
TEST_F(PeerListViewTest, TheAddSheetOpensWithoutANestedLoopAndItsDoneListsTheReceiver) {
  QTest::mouseClick(window_.button("add"), Qt::LeftButton);
  ASSERT_TRUE(sheet_.isVisible());
  EXPECT_EQ(Qt::WindowModal, sheet_.windowModality());
  // The test runs outside any event loop, so the level is 0. Had the sheet been opened with
  // exec(), the click above would not have returned.
  EXPECT_EQ(0, QThread::currentThread()->loopLevel());
  EXPECT_TRUE(sheet_.edit_form()->isVisible());
  EXPECT_FALSE(sheet_.info_form()->isVisible());
  // The three cells are joined to compare the sheet's defaults in one go: name, address and type.
  EXPECT_EQ("Test 192.168.1.100 PushDesktop", sheet_.edit_cell(0)->text().toStdString() + " " +
                                                  sheet_.edit_cell(1)->text().toStdString() + " " +
                                                  sheet_.edit_cell(2)->text().toStdString());
  EXPECT_EQ(0, window_.table()->rowCount());
  // The cells come filled with defaults, and typed keys are inserted into what is there, so each
  // cell is emptied first.
  sheet_.edit_cell(0)->clear();
  QTest::keyClicks(sheet_.edit_cell(0), "Projector");
  sheet_.edit_cell(1)->clear();
  QTest::keyClicks(sheet_.edit_cell(1), "198.51.100.7");
  QTest::mouseClick(sheet_.done_button(), Qt::LeftButton);
  EXPECT_FALSE(sheet_.isVisible());
  ASSERT_EQ(1, window_.table()->rowCount());
  EXPECT_EQ("Projector", window_.table()->item(0, 0)->text());
  EXPECT_EQ("198.51.100.7", window_.table()->item(0, 1)->text());

  // Cancel, Escape and the sheet's close: none adds anything.
  for (const std::function<void()>& close :
       std::vector<std::function<void()>>{[&] { QTest::mouseClick(sheet_.cancel_button(), Qt::LeftButton); },
                                          [&] { QTest::keyClick(&sheet_, Qt::Key_Escape); },
                                          [&] { sheet_.close(); }}) {
    // The sheet is opened afresh for each way of closing it, which also shows that a dismissed
    // sheet can be used again.
    QTest::mouseClick(window_.button("add"), Qt::LeftButton);
    ASSERT_TRUE(sheet_.isVisible());
    close();
    EXPECT_FALSE(sheet_.isVisible());
  }
  EXPECT_EQ(1, window_.table()->rowCount());
  // The count is still 1, the projector from the first part, in the table and in the controller's
  // records alike.
  EXPECT_EQ(1u, controller_->DiscoveredRecords().size());
}

// Done with a number that is no address keeps the sheet open and says why
// on it; once the address is mended, done lists the receiver.
TEST_F(PeerListViewTest, TheAddSheetSaysWhyItRefusesAnAddress) {
  QTest::mouseClick(window_.button("add"), Qt::LeftButton);
  ASSERT_TRUE(sheet_.isVisible());
  EXPECT_FALSE(sheet_.problem_label()->isVisible());
  sheet_.edit_cell(1)->clear();
  // Four numbers with dots must be an IPv4 address, and 999 is above the limit of 255 for one
  // part. The host name typed further down is accepted.
  QTest::keyClicks(sheet_.edit_cell(1), "999.1.1.1");
  QTest::mouseClick(sheet_.done_button(), Qt::LeftButton);
  ASSERT_TRUE(sheet_.isVisible());
  EXPECT_TRUE(sheet_.problem_label()->isVisible());
  EXPECT_EQ(ReceiverAddress::kNoIPv4, sheet_.problem_label()->text().toStdString());
  EXPECT_EQ(0, window_.table()->rowCount());

  sheet_.edit_cell(1)->clear();
  // Only the address is typed again: the refusal left the sheet open, so the user can go on from
  // there.
  QTest::keyClicks(sheet_.edit_cell(1), "receiver.lan");
  QTest::mouseClick(sheet_.done_button(), Qt::LeftButton);
  EXPECT_FALSE(sheet_.isVisible());
  ASSERT_EQ(1, window_.table()->rowCount());
  EXPECT_EQ("receiver.lan", window_.table()->item(0, 1)->text());
}

TEST_F(PeerListViewTest, TheShowInfoSheetShowsTheReceiverWithTheVersion) {
  // A second editor on the fixture's sheet, used directly because the test needs the answer
  // callback.
  PeerPropertyEditController editor(&sheet_);
  int answers = 0;
  const PeerRow row{"Room", "192.0.2.2", "Desktop"};
  // Passing a row selects the read-only information form; the add button's path above shows the
  // edit form instead.
  editor.edit(&row, [&](const std::optional<PeerRow>&) { ++answers; });
  ASSERT_TRUE(sheet_.isVisible());
  EXPECT_TRUE(sheet_.info_form()->isVisible());
  EXPECT_FALSE(sheet_.edit_form()->isVisible());
  EXPECT_EQ("Room", sheet_.info_cell(0)->text());
  EXPECT_EQ("192.0.2.2", sheet_.info_cell(1)->text());
  // The third cell holds the version, not the row's type "Desktop".
  EXPECT_EQ("1.2.5", sheet_.info_cell(2)->text());
  // edit() returns before there is an answer. The callback runs once, when the sheet is dismissed.
  EXPECT_EQ(0, answers);
  QTest::mouseClick(sheet_.cancel_button(), Qt::LeftButton);
  EXPECT_EQ(1, answers);
  EXPECT_TRUE(editor.wasCancelled());
}

// The keyboard reaches the login controls from the list: Tab leaves the
// table instead of walking its cells.
TEST_F(PeerListViewTest, TabLeavesTheTableForTheLoginControls) {
  controller_->addBelongingRecord(LanRecord("Room", "192.0.2.2"));
  window_.table()->setFocus();
  // A QTableWidget by default uses Tab to move from cell to cell, so the key leaves the table only
  // if that navigation is turned off.
  QTest::keyClick(window_.table(), Qt::Key_Tab);
  // The window's focusWidget() names the child that holds its focus even if the window is not the
  // active one, which hasFocus() would require.
  EXPECT_EQ(window_.server_box(), window_.focusWidget());
  QTest::keyClick(window_.server_box(), Qt::Key_Tab);
  EXPECT_EQ(window_.login_code_field(), window_.focusWidget());
  QTest::keyClick(window_.login_code_field(), Qt::Key_Tab);
  EXPECT_EQ(window_.button("login"), window_.focusWidget());
}

// The alert does not hold up the timer that raised it.
TEST_F(PeerListViewTest, TheScanFailAlertShowsWithoutBlocking) {
  // No receiver has been listed, so firing the timer raises the alert. FireAll() has to return
  // while the alert is up, or the checks below would not be reached.
  timer_.FireAll();
  ASSERT_NE(nullptr, window_.alert());
  EXPECT_TRUE(window_.alert()->isVisible());
  EXPECT_EQ("Device scan fail", window_.alert()->text());
  EXPECT_EQ("Please connect Wi-Fi to Device", window_.alert()->informativeText());
  window_.alert()->accept();
}

// A receiver found after the alert went up takes it away.
TEST_F(PeerListViewTest, TheScanFailAlertClosesWhenAReceiverIsListed) {
  timer_.FireAll();
  ASSERT_NE(nullptr, window_.alert());
  ASSERT_TRUE(window_.alert()->isVisible());
  controller_->addBelongingRecord(LanRecord("Room", "192.0.2.2"));
  EXPECT_FALSE(window_.alert()->isVisible());
  // Hiding the alert must also end its modality, or the list underneath would stay closed to
  // input.
  EXPECT_EQ(nullptr, QApplication::activeModalWidget());
  EXPECT_EQ(1, window_.table()->rowCount());
}

}  // namespace
