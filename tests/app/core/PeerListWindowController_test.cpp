/*
 * Drives the peer list controller through recording views and checks what it lists, shows and
 * passes on as actions. Records enter by Report, which goes through the notification center and
 * the queued interface thread to the observer and on to the controller, or directly by
 * addBelongingRecord. A report changes nothing until interface_.RunAll runs. Records, table rows
 * and server names have to stay in step, since a selected index is used to find the record. The
 * scan check runs when a test calls FireAll, so no test waits in real time.
 */
#include "app/core/PeerListWindowController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "app/bridges/BM_SignalReceiver.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/NotificationTranslatorApple.h"
#include "app/core/BelongingsScanReportObserver.h"
#include "app/core/PeerPropertyEditController.h"
#include "app/core/ReceiverAddress.h"
#include "common/NotificationManager.h"
#include "tests/app/core/RecordingViews.h"

namespace {

typedef std::vector<std::string> Lines;

// A receiver that gets listed as it stands: state 1 means found, where 0 means lost and 2 changes
// nothing. Way 1 is the LAN way, whose duplicates are judged by address, and supported features 3
// gives the row text Desktop. Tests change just the fields they are about.
BelongingsRecord LanPeer(const std::string& name, const std::string& address) {
  BelongingsRecord peer;
  peer.m_Name = name;
  peer.m_Address = address;
  peer.m_Port = 6618;
  peer.m_CommWay = 1;
  peer.m_DiscoveringState = 1;
  peer.m_SupportedFeatures = 3;
  return peer;
}

// Copies the data into a new shared record, so two calls with equal data give two different
// records. Removing a hand-added receiver depends on that identity.
PeerRecordRef Record(const BelongingsRecord& peer) {
  auto record = std::make_shared<BelongingsRecordApple>();
  record->GetBelongingsRecord() = peer;
  return record;
}

// The controller on recording views, fed by the real scan report path:
// the belongings bridge's notification through the notification center.
class PeerListTest : public ::testing::Test {
 protected:
  // The services must be filled in before the controller is built from them, and the observer
  // comes last because it takes the controller's raw pointer.
  PeerListTest() {
    services_.view = &view_;
    services_.edit_sheet = &sheet_;
    services_.actions = &actions_;
    services_.timer = &timer_;
    controller_ = std::make_unique<PeerListWindowController>(services_);
    observer_ = std::make_unique<BelongingsScanReportObserver>(&translator_, &interface_,
                                                               controller_.get());
  }

  // As discovery reports it, on the calling thread.
  void Report(const BelongingsRecord& peer, void* domain = nullptr) {
    // OnPeer takes a mutable reference, hence the const_cast.
    reporter_.OnPeer(static_cast<QVLiveDomain*>(domain), 0, const_cast<BelongingsRecord&>(peer));
  }
  // Reports and then runs the queued work, so the list is up to date on return.
  void Discover(const BelongingsRecord& peer) {
    Report(peer);
    interface_.RunAll();
  }
  // An index past the end throws and fails the test. The reference leads into the shared record
  // itself, so it shows what later actions write there, such as the password.
  BelongingsRecord& Listed(size_t index) {
    return controller_->DiscoveredRecords().at(index)->GetBelongingsRecord();
  }

  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  BM_SignalReceiver reporter_{&center_};
  QueuedInterfaceThread interface_;
  ManualInterfaceTimer timer_;
  RecordingPeerList view_{&journal_};
  RecordingPeerEditSheet sheet_;
  RecordingPeerListActions actions_;
  PeerListWindowController::Services services_;
  std::unique_ptr<PeerListWindowController> controller_;
  // Declared after the controller and so destroyed before it, because it was given a raw pointer
  // to it.
  std::unique_ptr<BelongingsScanReportObserver> observer_;
};

TEST_F(PeerListTest, TheWindowShowsTheApplicationsNameLogoAndVersion) {
  EXPECT_EQ(controller_.get(), view_.controller);
  EXPECT_EQ("Pravelin Company_Logo.png 1.2.5", view_.app_info);
  controller_->ShowList();
  controller_->HideList();
  EXPECT_EQ((Journal{"peers: show Pravelin", "peers: hide"}), journal_);
  // A controller that goes must take itself out of the view, or the view would keep a pointer to a
  // destroyed object.
  controller_.reset();
  EXPECT_EQ(nullptr, view_.controller);
}

// The record is built from every key of the report, its byte buffers copied
// with their lengths while the report's own are still valid.
TEST_F(PeerListTest, AReportBecomesAWholeRecordOfItsOwn) {
  // Only the address of this variable matters: it serves as the domain handle and is compared with
  // DomainHandle at the end.
  int domain = 0;
  {
    // The name holds one letter as two UTF-8 bytes, so a conversion through another encoding would
    // show in the record, the row or the server name.
    BelongingsRecord peer = LanPeer("Salle de r\xC3\xA9union", "192.0.2.2");
    const unsigned char uid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    peer.SetUID(uid, 16);
    peer.SetMAC(mac, 6);
    peer.m_bValid = true;
    peer.m_Password = "";
    peer.m_Options = "opt";
    peer.m_DeviceType = 5;
    peer.jid = "room@example.org/peermedia1";
    peer.serverType = "lan";
    peer.xmppSupport = true;
    peer.xfOptions = 9;
    peer.wanIP = 0xC0000202u;
    // The largest 16-bit port: passed through a signed 16-bit value it would come back as -1.
    peer.wanAuthPort = 65535;
    peer.wanVideoPort = 6620;
    peer.wanAudioPort = 6621;
    Report(peer, &domain);
  }  // the reporter's buffers are gone before the interface thread runs
  interface_.RunAll();
  ASSERT_EQ(1u, controller_->DiscoveredRecords().size());
  const BelongingsRecord& r = Listed(0);
  EXPECT_TRUE(r.m_bValid);
  EXPECT_EQ(3u, r.m_SupportedFeatures);
  EXPECT_EQ("Salle de r\xC3\xA9union", r.m_Name);
  EXPECT_EQ("192.0.2.2", r.m_Address);
  EXPECT_EQ("opt", r.m_Options);
  EXPECT_EQ(6618, r.m_Port);
  EXPECT_EQ(5, r.m_DeviceType);
  EXPECT_EQ(1, r.m_DiscoveringState);
  EXPECT_EQ(1, r.m_CommWay);
  // The length is asserted first so that the index below is in range. The last byte is 16 only if
  // the copy ran to the end of the buffer.
  ASSERT_EQ(16, r.m_UIDLength);
  EXPECT_EQ(16, r.m_UID[15]);
  ASSERT_EQ(6, r.m_MACLength);
  EXPECT_EQ(0x01, r.m_MAC[5]);
  EXPECT_EQ("room@example.org/peermedia1", r.jid);
  EXPECT_EQ("lan", r.serverType);
  EXPECT_TRUE(r.xmppSupport);
  EXPECT_EQ(9, r.xfOptions);
  EXPECT_EQ(0xC0000202u, r.wanIP);
  EXPECT_EQ(65535, r.wanAuthPort);
  EXPECT_EQ(6620, r.wanVideoPort);
  EXPECT_EQ(6621, r.wanAudioPort);
  EXPECT_EQ(&domain, r.DomainHandle);
  EXPECT_EQ((Lines{"Salle de r\xC3\xA9union 192.0.2.2 Desktop"}), view_.rows);
  EXPECT_EQ((Lines{"Salle de r\xC3\xA9union"}), view_.server_names);
  EXPECT_EQ(0, view_.selected_server);
}

// Reports from the scanner's thread change nothing until the interface
// thread runs them; there the second report of a receiver is dropped.
TEST_F(PeerListTest, ReportsFromTheScannerAreListedOnceOnTheInterfaceThread) {
  std::thread scanner([this] {
    Report(LanPeer("Room", "192.0.2.2"));
    Report(LanPeer("Room", "192.0.2.2"));
    BelongingsRecord neither = LanPeer("Hall", "192.0.2.3");
    neither.m_DiscoveringState = 2;
    Report(neither);
  });
  // After the join all three reports have been made, so the empty list below shows that they wait
  // for the interface thread and not that they are late.
  scanner.join();
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_TRUE(controller_->DiscoveredRecords().empty());
  interface_.RunAll();
  EXPECT_EQ((Lines{"Room 192.0.2.2 Desktop"}), view_.rows);
  EXPECT_EQ((Lines{"Room"}), view_.server_names);
}

TEST_F(PeerListTest, AReceiverThatDiscoveryLostGoesWithItsRowAndName) {
  Discover(LanPeer("Room", "192.0.2.2"));
  Discover(LanPeer("Hall", "192.0.2.3"));
  BelongingsRecord gone = LanPeer("Room", "192.0.2.2");
  // State 0 reports the loss. This is a different object from the listed one, so a LAN receiver
  // has to be found by its contents, unlike the hand-added one below.
  gone.m_DiscoveringState = 0;
  Discover(gone);
  EXPECT_EQ((Lines{"Hall 192.0.2.3 Desktop"}), view_.rows);
  EXPECT_EQ((Lines{"Hall"}), view_.server_names);
  ASSERT_EQ(1u, controller_->DiscoveredRecords().size());
  EXPECT_EQ("Hall", Listed(0).m_Name);
  Discover(gone);  // no longer known: nothing
  EXPECT_EQ(1u, view_.rows.size());

  // A hand-added receiver is removed only as the record itself.
  controller_->addBelongingRecord(Record(BelongingsRecord()));
  BelongingsRecord other_by_hand;
  // Equal contents in another object remove nothing, so both entries are still there.
  controller_->delBelongingRecord(Record(other_by_hand));
  EXPECT_EQ(2u, controller_->DiscoveredRecords().size());
  // New receivers go to the end, so index 1 is the hand-added one, and passing the listed record
  // itself removes it.
  controller_->delBelongingRecord(controller_->DiscoveredRecords().at(1));
  EXPECT_EQ(1u, controller_->DiscoveredRecords().size());
  EXPECT_EQ(1u, view_.rows.size());
}

TEST_F(PeerListTest, TheDuplicateRuleComparesByWayOfCommunication) {
  struct Peer {
    int way;
    const char* address;
    const char* jid;
  };
  struct Case {
    const char* what;
    Peer first;
    Peer second;
    size_t listed;
  };
  // The last number is the list size after adding both. Way 1 compares addresses. Way 2 compares
  // jids alone, so one jid at .2 and .9 is one client, while two jids at .2 are two. Ways 0 and 3
  // are not compared with their own kind, so equal peers are listed twice, but a way 1 receiver at
  // the address of a way 0 one adds no second entry.
  const Case cases[] = {
      {"same LAN receiver", {1, "192.0.2.2", ""}, {1, "192.0.2.2", ""}, 1},
      {"two LAN receivers", {1, "192.0.2.2", ""}, {1, "192.0.2.3", ""}, 2},
      {"same internet client", {2, "192.0.2.2", "a@x/peermedia"}, {2, "192.0.2.9", "a@x/peermedia"}, 1},
      {"two internet clients", {2, "192.0.2.2", "a@x/peermedia"}, {2, "192.0.2.2", "b@x/peermedia"}, 2},
      {"two hand-added at one address", {0, "192.0.2.2", ""}, {0, "192.0.2.2", ""}, 2},
      {"found where one was added", {0, "192.0.2.2", ""}, {1, "192.0.2.2", ""}, 1},
      {"unknown way", {3, "192.0.2.2", ""}, {3, "192.0.2.2", ""}, 2},
  };
  for (const Case& c : cases) {
    // The cases share one controller, so a receiver left from the previous case would distort the
    // count.
    controller_->ClearRecord();
    for (const Peer& p : {c.first, c.second}) {
      BelongingsRecord peer = LanPeer("Room", p.address);
      peer.m_CommWay = p.way;
      peer.jid = p.jid;
      controller_->addBelongingRecord(Record(peer));
    }
    EXPECT_EQ(c.listed, controller_->DiscoveredRecords().size()) << c.what;
    EXPECT_EQ(c.listed, view_.rows.size()) << c.what;
    EXPECT_EQ(c.listed, view_.server_names.size()) << c.what;
  }
}

TEST_F(PeerListTest, TheFeatureTextAndWantedFeatureFollowTheSupportedFeatures) {
  struct Case {
    uint32_t supported;
    const char* text;
    uint32_t wanted;
  };
  // Desktop wins when both features are supported (3) and is also the fallback when none is (0).
  // Only 2 alone gives Cam and the wanted feature 2.
  const Case cases[] = {{3, "Desktop", 1}, {2, "Cam", 2}, {1, "Desktop", 1}, {0, "Desktop", 1}};
  for (const Case& c : cases) {
    controller_->ClearRecord();
    BelongingsRecord peer = LanPeer("Room", "192.0.2.2");
    peer.m_SupportedFeatures = c.supported;
    Discover(peer);
    EXPECT_EQ((Lines{std::string("Room 192.0.2.2 ") + c.text}), view_.rows) << c.supported;
    EXPECT_EQ(c.wanted, Listed(0).m_WantedFeature) << c.supported;
  }
}

TEST_F(PeerListTest, RemoveTakesTheRowItsRecordAndItsName) {
  Discover(LanPeer("Room", "192.0.2.2"));
  Discover(LanPeer("Hall", "192.0.2.3"));
  Discover(LanPeer("Lab", "192.0.2.4"));
  // The middle row is removed because a row, record and name taken at different indexes would then
  // leave visibly different lists.
  view_.selected_row = 1;
  controller_->remove();
  EXPECT_EQ((Lines{"Room 192.0.2.2 Desktop", "Lab 192.0.2.4 Desktop"}), view_.rows);
  EXPECT_EQ((Lines{"Room", "Lab"}), view_.server_names);
  EXPECT_FALSE(controller_->IsListedAddress("192.0.2.3"));
  // The rows after it keep their own records.
  controller_->Play();
  EXPECT_EQ((Lines{"PlayPeerMedia Lab"}), actions_.calls);
  // Discovery may list the removed receiver again.
  Discover(LanPeer("Hall", "192.0.2.3"));
  EXPECT_EQ(3u, view_.rows.size());
}

// The login code travels as the chosen record's password; the row handed
// on is that record's own, even when the table shows another selected.
TEST_F(PeerListTest, LoginHandsTheChosenRecordOnInOrder) {
  Discover(LanPeer("Room", "192.0.2.2"));
  BelongingsRecord cam = LanPeer("Hall", "192.0.2.3");
  cam.m_SupportedFeatures = 2;
  Discover(cam);
  // Login goes by the server name selection, here Hall at index 1, while the table has Room
  // selected at row 0.
  view_.selected_server = 1;
  view_.selected_row = 0;
  view_.login_code = "4711";
  controller_->loginServer();
  EXPECT_EQ((Lines{"CurrentRecord Hall", "GetResolution Hall",
                   "CurrentRecordItem Hall 192.0.2.3 Cam", "CheckLoginCode Hall"}),
            actions_.calls);
  // Four calls but three records, because CurrentRecordItem is given a row and not a record.
  ASSERT_EQ(3u, actions_.records.size());
  for (const PeerRecordRef& record : actions_.records) {
    // Comparing the references shows that the actions get the listed record itself and not a copy,
    // so they see the login code written into it.
    EXPECT_EQ(controller_->DiscoveredRecords().at(1), record);
  }
  EXPECT_EQ("4711", Listed(1).m_Password);
  // Listing had set the wanted feature to 2 for this Cam receiver; login changes it to 4.
  EXPECT_EQ(4u, Listed(1).m_WantedFeature);
  EXPECT_EQ("", Listed(0).m_Password);
}

TEST_F(PeerListTest, PlayAndResolutionUseTheSelectedRowsRecord) {
  Discover(LanPeer("Room", "192.0.2.2"));
  Discover(LanPeer("Hall", "192.0.2.3"));
  // The reverse of the login test: these actions go by the table row, so Hall must appear in the
  // calls although Room is the selected server.
  view_.selected_row = 1;
  view_.selected_server = 0;
  controller_->Play();
  // This ends in the same action as Play, which is why PlayPeerMedia Hall is expected twice.
  controller_->inspect({PeerRow{"Hall", "192.0.2.3", "Desktop"}});
  controller_->GetRes();
  controller_->SetRes();  // nothing to send: no resolution index is chosen here
  controller_->Suspend();
  controller_->Resume();
  controller_->Stop();
  controller_->ExitApp();
  EXPECT_EQ((Lines{"PlayPeerMedia Hall", "PlayPeerMedia Hall", "GetResolution Hall",
                   "SuspendPeerMedia", "ResumePeerMedia", "StopPeerMedia", "ExitApp"}),
            actions_.calls);
  // Playing changes the wanted feature from the 1 set at listing to 4.
  EXPECT_EQ(4u, Listed(1).m_WantedFeature);
  EXPECT_EQ(controller_->DiscoveredRecords().at(1), actions_.records.at(0));
}

TEST_F(PeerListTest, AnActionWithoutARecordAtTheChosenIndexDoesNothing) {
  struct Case {
    const char* what;
    int receivers;
    int index;
    bool clear;
  };
  // The index serves as both the row and the server selection. With two receivers 0 and 1 are
  // valid, so 2 is the first index past the end. In the last case index 0 was valid until the list
  // was cleared, which catches a record kept from before.
  const Case cases[] = {{"empty list", 0, 0, false},
                        {"no selection", 2, -1, false},
                        {"past the end", 2, 2, false},
                        {"after ClearRecord", 2, 0, true}};
  for (const Case& c : cases) {
    controller_->ClearRecord();
    // Each receiver needs an address of its own, here .2 and .3, or the duplicate rule would list
    // only one.
    for (int i = 0; i < c.receivers; ++i) Discover(LanPeer("Room", "192.0.2." + std::to_string(i + 2)));
    if (c.clear) controller_->ClearRecord();
    view_.selected_row = c.index;
    view_.selected_server = c.index;
    controller_->loginServer();
    controller_->Play();
    controller_->inspect({});
    controller_->GetRes();
    controller_->remove();
    EXPECT_TRUE(actions_.calls.empty()) << c.what;
    // The row count shows that remove, too, left the list alone.
    EXPECT_EQ(c.clear ? 0u : static_cast<size_t>(c.receivers), view_.rows.size()) << c.what;
  }
}

TEST_F(PeerListTest, ClearRecordForgetsEveryReceiverAndDiscoveryListsThemAgain) {
  Discover(LanPeer("Room", "192.0.2.2"));
  controller_->addBelongingRecord(Record(LanPeer("By hand", "198.51.100.7")));
  EXPECT_TRUE(controller_->IsListedAddress("198.51.100.7"));
  controller_->ClearRecord();
  EXPECT_TRUE(controller_->DiscoveredRecords().empty());
  EXPECT_TRUE(view_.rows.empty());
  EXPECT_TRUE(view_.server_names.empty());
  EXPECT_FALSE(controller_->IsListedAddress("192.0.2.2"));
  // The cleared record no longer counts as a duplicate, so the first report lists the receiver
  // again and the second is dropped as usual.
  Discover(LanPeer("Room", "192.0.2.2"));
  Discover(LanPeer("Room", "192.0.2.2"));
  EXPECT_EQ((Lines{"Room 192.0.2.2 Desktop"}), view_.rows);
}

// add() returns with the sheet open; the list changes only when the
// sheet's done closes it.
TEST_F(PeerListTest, TheAddSheetListsWhatWasTypedOnceItClosesAndACancelledOneNothing) {
  controller_->add();
  ASSERT_TRUE(sheet_.open);
  // The form opens with sample values already filled in, and done would take them as they are if
  // nobody changed them.
  EXPECT_EQ("edit", sheet_.form);
  EXPECT_EQ("Test 192.168.1.100 PushDesktop",
            sheet_.edit_form.name + " " + sheet_.edit_form.ip + " " + sheet_.edit_form.feature);
  EXPECT_TRUE(view_.rows.empty());
  // The feature typed here does not reach the list: the row below shows Desktop.
  sheet_.edit_form = PeerRow{"Projector", "198.51.100.7", "ignored"};
  sheet_.controller->done();
  EXPECT_FALSE(sheet_.open);
  EXPECT_EQ((Lines{"Projector 198.51.100.7 Desktop"}), view_.rows);
  // Way 0 marks a receiver added by hand. The duplicate rule does not compare two of those, which
  // is why the same address can be added again.
  EXPECT_EQ(0, Listed(0).m_CommWay);
  controller_->add();  // the same address by hand: listed again
  sheet_.edit_form = PeerRow{"Projector", "198.51.100.7", "ignored"};
  sheet_.controller->done();
  EXPECT_EQ(2u, view_.rows.size());

  // Cancel, and a close by neither button, add nothing.
  controller_->add();
  sheet_.controller->cancel();
  controller_->add();
  sheet_.CloseSheet();
  // Two saves, one cancel and one plain close make four openings.
  EXPECT_EQ(4, sheet_.opens);
  EXPECT_FALSE(sheet_.open);
  EXPECT_EQ(2u, view_.rows.size());
  EXPECT_EQ(2u, controller_->DiscoveredRecords().size());
}

// An address that is neither an IPv4 address nor a host name keeps the
// sheet open with the reason; the next add starts without it.
TEST_F(PeerListTest, TheAddSheetRefusesWhatIsNoAddressAndSaysWhy) {
  controller_->add();
  // A part of an IPv4 address ends at 255, so 999 is refused.
  sheet_.edit_form = PeerRow{"Projector", "999.1.1.1", "PushDesktop"};
  sheet_.controller->done();
  EXPECT_TRUE(sheet_.open);
  EXPECT_EQ(ReceiverAddress::kNoIPv4, sheet_.problem);
  EXPECT_TRUE(view_.rows.empty());

  // Only the address is corrected in the open form; the name typed before the refusal is kept and
  // listed.
  sheet_.edit_form.ip = "projector-2.lan";
  sheet_.controller->done();
  EXPECT_FALSE(sheet_.open);
  EXPECT_EQ("", sheet_.problem);
  EXPECT_EQ((Lines{"Projector projector-2.lan Desktop"}), view_.rows);

  controller_->add();
  // A port after the address is refused with a reason of its own, different from the one for a bad
  // IPv4 address.
  sheet_.edit_form.ip = "receiver:6618";
  sheet_.controller->done();
  EXPECT_EQ(ReceiverAddress::kColon, sheet_.problem);
  sheet_.controller->cancel();
  controller_->add();
  EXPECT_EQ("", sheet_.problem);
  sheet_.controller->cancel();
  EXPECT_EQ(1u, view_.rows.size());
}

// The show-info sheet checks nothing: it adds nothing.
TEST(PeerPropertyEditControllerTest, TheShowInfoSheetClosesWhateverTheEditFormHolds) {
  RecordingPeerEditSheet sheet;
  PeerPropertyEditController editor(&sheet);
  const PeerRow row{"Room", "192.0.2.2", "Desktop"};
  sheet.edit_form.ip = "999.1.1.1";
  // The callback may be null: done then closes the sheet without answering anyone.
  editor.edit(&row, nullptr);
  editor.done();
  EXPECT_FALSE(sheet.open);
  EXPECT_EQ("", sheet.problem);
}

// The list that goes with its add sheet open (the application's end)
// closes the sheet, which then answers nobody.
TEST_F(PeerListTest, TheListGoingWithItsAddSheetOpenClosesItUnanswered) {
  controller_->add();
  ASSERT_TRUE(sheet_.open);
  // The observer goes first because it was given a raw pointer to the controller.
  observer_.reset();
  controller_.reset();
  EXPECT_FALSE(sheet_.open);
  // The sheet must let go of its controller as well, or a button pressed later would reach a
  // destroyed object.
  EXPECT_EQ(nullptr, sheet_.controller);
}

TEST(PeerPropertyEditControllerTest, TheSheetAnswersOnceWhenItClosesAndRefusesASecondWhileOpen) {
  RecordingPeerEditSheet sheet;
  PeerPropertyEditController editor(&sheet);
  EXPECT_EQ(&editor, sheet.controller);
  // An answer with a row and an answer without one are both recorded, so the size counts answers
  // and has_value tells the two kinds apart.
  std::vector<std::optional<PeerRow>> answers;
  auto answer = [&](const std::optional<PeerRow>& saved) { answers.push_back(saved); };

  // Showing a receiver: the info form with the version; its cancel answers
  // the row shown.
  const PeerRow row{"Room", "192.0.2.2", "Desktop"};
  editor.edit(&row, answer);
  EXPECT_EQ("info", sheet.form);
  EXPECT_EQ("Room", sheet.info_form.name);
  EXPECT_EQ("192.0.2.2", sheet.info_form.ip);
  // The info form shows the version in its feature field, not the row's own Desktop.
  EXPECT_EQ("1.2.5", sheet.info_form.feature);
  EXPECT_TRUE(answers.empty());
  editor.edit(nullptr, answer);  // refused: the open sheet stays as it is
  EXPECT_EQ(1, sheet.opens);
  EXPECT_EQ("info", sheet.form);
  editor.cancel();
  ASSERT_EQ(1u, answers.size());
  EXPECT_TRUE(editor.wasCancelled());
  ASSERT_TRUE(answers[0].has_value());
  EXPECT_EQ("Room", answers[0]->name);

  editor.edit(nullptr, answer);
  // Done on an untouched form answers with the sample values.
  editor.done();
  ASSERT_EQ(2u, answers.size());
  EXPECT_FALSE(editor.wasCancelled());
  ASSERT_TRUE(answers[1].has_value());
  EXPECT_EQ("Test", answers[1]->name);
  EXPECT_EQ("PushDesktop", answers[1]->feature);
  sheet.CloseSheet();  // a sheet already answered answers no more
  EXPECT_EQ(2u, answers.size());

  // Closed by neither button: a cancel; what an earlier sheet saved is not
  // its answer.
  editor.edit(nullptr, answer);
  sheet.CloseSheet();
  ASSERT_EQ(3u, answers.size());
  EXPECT_FALSE(answers[2].has_value());
  EXPECT_TRUE(editor.wasCancelled());
}

TEST_F(PeerListTest, TheScanFailAlertShowsOnlyWhenNothingWasFoundInTenSeconds) {
  // Building the controller starts the one check, with a delay of 10000 ms.
  ASSERT_EQ(1u, timer_.pending.size());
  EXPECT_EQ(10000, timer_.pending[0].first);
  EXPECT_TRUE(view_.alerts.empty());
  timer_.FireAll();
  EXPECT_EQ((Lines{"Device scan fail: Please connect Wi-Fi to Device"}), view_.alerts);
  // Discovery goes on after it.
  Discover(LanPeer("Room", "192.0.2.2"));
  EXPECT_EQ(1u, view_.rows.size());
  EXPECT_EQ(1u, view_.alerts.size());

  // A receiver found before the check prevents the alert.
  observer_.reset();
  controller_.reset();
  // The check belongs to the controller and starts when it is built, so testing it again takes a
  // new one.
  controller_ = std::make_unique<PeerListWindowController>(services_);
  // Added directly because the observer is gone and a report would no longer reach the controller.
  controller_->addBelongingRecord(Record(LanPeer("Room", "192.0.2.2")));
  view_.alerts.clear();
  timer_.FireAll();
  EXPECT_TRUE(view_.alerts.empty());

  // A check still pending when the window goes does nothing.
  controller_.reset();
  controller_ = std::make_unique<PeerListWindowController>(services_);
  // No receiver was added to this one, so an alert would appear if its check still acted.
  controller_.reset();
  timer_.FireAll();
  EXPECT_TRUE(view_.alerts.empty());
}

// The receiver's own report arrives after the alert went up: the alert
// goes then, but not for a report that lists nothing.
TEST_F(PeerListTest, TheScanFailAlertGoesOnceAReceiverIsListed) {
  timer_.FireAll();
  ASSERT_TRUE(view_.alert_shown);
  BelongingsRecord neither = LanPeer("Hall", "192.0.2.3");
  // State 2 lists nothing, so the user still has no receiver and the alert has to stay.
  neither.m_DiscoveringState = 2;
  Discover(neither);
  EXPECT_TRUE(view_.alert_shown);
  Discover(LanPeer("Room", "192.0.2.2"));
  EXPECT_FALSE(view_.alert_shown);
  // The recorded alerts keep their entry after the alert has gone, so one entry means that no
  // second alert was shown.
  EXPECT_EQ(1u, view_.alerts.size());
}

// An alert that says why no scan can run stays up whatever is listed.
TEST_F(PeerListTest, AListingLeavesUpAnAlertThatEndedTheScanFailCheck) {
  timer_.FireAll();
  // From here on a listing no longer takes an alert down, as it does in the test before. Without
  // this call the listing below could remove an alert that has nothing to do with the scan check.
  controller_->EndScanFailCheck();
  view_.ShowAlert("Device scan fail", "UDP port 6619 is taken");
  controller_->addBelongingRecord(Record(LanPeer("By hand", "198.51.100.7")));
  EXPECT_TRUE(view_.alert_shown);
}

}  // namespace
