#ifndef TESTS_APP_CORE_RECORDINGPEERLIST_H_
#define TESTS_APP_CORE_RECORDINGPEERLIST_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridges/BelongingsRecordApple.h"
#include "app/core/InterfaceTimer.h"
#include "app/core/PeerListActions.h"
#include "app/core/PeerListView.h"
#include "app/core/PeerPropertyEditController.h"
#include "app/core/PeerPropertyEditView.h"

// The peer list's window, sheet, timer and application, recorded. Window
// events go into the shared journal; the list's contents are kept as the
// window would show them.
class RecordingPeerList : public PeerListView {
 public:
  explicit RecordingPeerList(std::vector<std::string>* journal) : journal_(journal) {}
  void SetController(PeerListWindowController* c) override { controller = c; }
  void ShowWindow(const std::string& title) override { journal_->push_back("peers: show " + title); }
  void HideWindow() override { journal_->push_back("peers: hide"); }
  void SetAppInfo(const std::string& name, const std::string& logo,
                  const std::string& version) override {
    app_info = name + " " + logo + " " + version;
  }
  void ShowNotice(const std::string& text) override {
    notice = text;
    journal_->push_back("peers: notice");
  }
  void ShowAlert(const std::string& message, const std::string& informative) override {
    alerts.push_back(message + ": " + informative);
    alert_shown = true;
  }
  void CloseAlert() override { alert_shown = false; }
  void AddRow(const PeerRow& row) override { rows.push_back(row.name + " " + row.ip + " " + row.feature); }
  void RemoveRow(int index) override { rows.erase(rows.begin() + index); }
  void RemoveAllRows() override { rows.clear(); }
  int SelectedRow() const override { return selected_row; }
  void AddServerName(const std::string& name) override { server_names.push_back(name); }
  void RemoveServerName(int index) override { server_names.erase(server_names.begin() + index); }
  void RemoveAllServerNames() override { server_names.clear(); }
  void SelectServer(int index) override { selected_server = index; }
  int SelectedServer() const override { return selected_server; }
  std::string LoginCode() const override { return login_code; }

  PeerListWindowController* controller = nullptr;
  std::string app_info;
  std::string notice;
  std::vector<std::string> alerts;
  bool alert_shown = false;  // the last alert is still up
  std::vector<std::string> rows;  // "name address feature"
  std::vector<std::string> server_names;
  int selected_row = -1;
  int selected_server = -1;
  std::string login_code;

 private:
  std::vector<std::string>* journal_;
};

// An open sheet stays open until the test answers for the user: through
// the controller's done and cancel, or CloseSheet itself for a close by
// neither button. A close reports to the controller at once, as the
// dialog's does.
class RecordingPeerEditSheet : public PeerPropertyEditView {
 public:
  void SetController(PeerPropertyEditController* c) override { controller = c; }
  void ShowEditForm(const PeerRow& fields) override {
    edit_form = fields;
    form = "edit";
  }
  void ShowInfoForm(const std::string& name, const std::string& ip,
                    const std::string& version) override {
    info_form = {name, ip, version};
    form = "info";
  }
  PeerRow EditFormFields() const override { return edit_form; }
  void ShowProblem(const std::string& text) override { problem = text; }
  void OpenSheet() override {
    open = true;
    ++opens;
  }
  void CloseSheet() override {
    open = false;
    if (controller) controller->SheetClosed();
  }

  PeerPropertyEditController* controller = nullptr;
  std::string form;
  PeerRow edit_form;
  PeerRow info_form;  // name, address, version
  std::string problem;  // what the edit form says is wrong
  int opens = 0;
  bool open = false;
};

// Fires the delays when the test says so.
class ManualInterfaceTimer : public InterfaceTimer {
 public:
  void PostAfter(int delay_ms, std::function<void()> work) override {
    pending.emplace_back(delay_ms, std::move(work));
  }
  void FireAll() {
    auto due = std::move(pending);
    pending.clear();
    for (auto& entry : due) entry.second();
  }
  std::vector<std::pair<int, std::function<void()>>> pending;
};

// Each call as "Name argument", the record's name for a record.
class RecordingPeerListActions : public PeerListActions {
 public:
  void CurrentRecord(const PeerRecordRef& r) override { Record("CurrentRecord", r); }
  void CurrentRecordItem(const PeerRow& row) override {
    calls.push_back("CurrentRecordItem " + row.name + " " + row.ip + " " + row.feature);
  }
  void GetResolution(const PeerRecordRef& r) override { Record("GetResolution", r); }
  void CheckLoginCode(const PeerRecordRef& r) override { Record("CheckLoginCode", r); }
  void PlayPeerMedia(const PeerRecordRef& r) override { Record("PlayPeerMedia", r); }
  void StopPeerMedia() override { calls.push_back("StopPeerMedia"); }
  void SuspendPeerMedia() override { calls.push_back("SuspendPeerMedia"); }
  void ResumePeerMedia() override { calls.push_back("ResumePeerMedia"); }
  void ExitApp() override { calls.push_back("ExitApp"); }

  std::vector<std::string> calls;
  std::vector<PeerRecordRef> records;  // every record handed over, in order

 private:
  void Record(const char* name, const PeerRecordRef& record) {
    calls.push_back(std::string(name) + " " + record->GetBelongingsRecord().m_Name);
    records.push_back(record);
  }
};

#endif  // TESTS_APP_CORE_RECORDINGPEERLIST_H_
