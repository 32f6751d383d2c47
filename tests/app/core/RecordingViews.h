/*
 * Replaces the windows, stores, interface thread and player around the code under test with
 * in-memory ones that a test can fill, read and drive. Calls whose order matters go into the
 * journal, which several objects can share, so that a test can compare the order across them;
 * other calls just leave their last value in a public field. Callbacks are kept until the test
 * runs them, except the player's reports, which run at once unless held. The journal is not owned
 * and must outlive its writers, as the player still writes to it in its destructor.
 */
#ifndef TESTS_APP_CORE_RECORDINGVIEWS_H_
#define TESTS_APP_CORE_RECORDINGVIEWS_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/BelongingsRecordApple.h"
#include "app/bridges/CommandManagerApple.h"
#include "app/core/CredentialStore.h"
#include "app/core/InterfaceThread.h"
#include "app/core/InternetAccountView.h"
#include "app/core/MainWindowView.h"
#include "app/core/PlayerFace.h"
#include "app/core/SettingsStore.h"
#include "common/NotificationManager.h"
#include "tests/app/core/RecordingPeerList.h"

// Views, stores and a player that write what the controller asks of them
// into one shared journal, in order.
typedef std::vector<std::string> Journal;

class RecordingMainWindow : public MainWindowView {
 public:
  explicit RecordingMainWindow(Journal* journal) : journal_(journal) {}
  void HideWindow() override { journal_->push_back("main: hide"); }
  void CentreWithoutCloseAndZoom() override { journal_->push_back("main: centre"); }
  void SetTitle(const std::string& title) override { journal_->push_back("main: title " + title); }
  void SetLogo(const std::string& image) override { journal_->push_back("main: logo " + image); }
  void FillVideoDevices(const std::vector<std::string>& titles, const std::string& selected) override {
    video_titles = titles;
    journal_->push_back("main: video devices, selected " + selected);
  }
  void FillAudioDevices(const std::vector<std::string>& titles, const std::string& selected) override {
    audio_titles = titles;
    journal_->push_back("main: audio devices, selected " + selected);
  }
  // The map holds the opposite of the argument: visible false stores hidden true. The journal
  // names the item by its enum number, so reordering MenuItem changes the expected lines.
  void SetMenuItemVisible(MenuItem item, bool visible) override {
    hidden[item] = !visible;
    journal_->push_back(std::string("main: menu ") + (visible ? "show " : "hide ") +
                        std::to_string(static_cast<int>(item)));
  }
  // Kept without a journal line, as are the item titles and the play button, so these updates do
  // not show up in a test's expected order. The parameter hides the member of the same name, hence
  // this->.
  void MarkMenuItem(MenuItem item, bool marked) override { this->marked[item] = marked; }
  void SetMenuItemTitle(MenuItem item, const std::string& title) override { titles[item] = title; }
  // The callback is only stored; a test plays the key press by calling escape.
  void InstallEscapeMonitor(std::function<void()> on_escape) override {
    escape = std::move(on_escape);
    journal_->push_back("main: escape monitor");
  }
  void ShowWindow() override { journal_->push_back("main: show"); }
  void SetPlayButton(const std::string& image, const std::string& tooltip) override {
    play_image = image;
    play_tooltip = tooltip;
  }
  void SetPlayEnabled(bool enabled) override { play_enabled = enabled; }
  void PopUpSetupMenu() override { journal_->push_back("main: setup menu"); }
  void ShowAlert(const std::string& message, const std::string& informative) override {
    journal_->push_back("main: alert " + message + " / " + informative);
  }
  void PresentError(const std::string& domain, int code, const std::string& description) override {
    journal_->push_back("main: error " + domain + " " + std::to_string(code) + " " + description);
  }
  // Returns at once with the sheet unanswered. The test answers by calling sheet_end with a
  // result, and a second sheet replaces the callback of the first.
  void ShowSheet(const std::string& message, const std::string& informative,
                 const std::string& default_button, const std::string& alternate_button,
                 std::function<void(int)> on_end) override {
    journal_->push_back("main: sheet " + message + " / " + informative + " [" + default_button +
                        "|" + alternate_button + "]");
    sheet_end = std::move(on_end);
  }
  // The address is journaled even when browser_opens is false, so a test of the failing case can
  // still check what was to be opened.
  bool OpenUrl(const std::string& url) override {
    journal_->push_back("main: open " + url);
    return browser_opens;
  }

  std::vector<std::string> video_titles;
  std::vector<std::string> audio_titles;
  // An item has an entry here only after SetMenuItemVisible was called for it; reading a missing
  // one with [] gives false, the same as visible.
  std::map<MenuItem, bool> hidden;
  std::map<MenuItem, bool> marked;
  std::map<MenuItem, std::string> titles;
  std::function<void()> escape;
  std::string play_image;
  std::string play_tooltip;
  bool play_enabled = true;
  bool browser_opens = true;
  std::function<void(int)> sheet_end;  // the last sheet's answer

 private:
  Journal* journal_;
};

// The internet account panel: the test types into it; status texts are
// journaled with their colour.
class RecordingAccountView : public InternetAccountView {
 public:
  explicit RecordingAccountView(Journal* journal) : journal_(journal) {}
  std::string AccountId() const override { return account_id; }
  std::string Password() const override { return password; }
  // Any colour other than kBlue is journaled as red.
  void SetStatusText(const std::string& text, StatusColour colour) override {
    status_text = text;
    status_colour = colour;
    journal_->push_back("account: status " + text +
                        (colour == StatusColour::kBlue ? " (blue)" : " (red)"));
  }

  std::string account_id;
  std::string password;
  std::string status_text;
  StatusColour status_colour = StatusColour::kBlue;

 private:
  Journal* journal_;
};

// Records what reaches the core under one notification name.
class CoreListener : public QVNotification {
 public:
  // Registers itself on construction and unregisters in the destructor, so the notification center
  // must outlive the listener.
  CoreListener(NotificationManager* center, const std::string& name, Journal* journal)
      : center_(center), name_(name), journal_(journal) {
    center_->AddNotification(name_, this);
  }
  ~CoreListener() override { center_->RemoveNotification(name_, this); }
  void OnNotification(const std::string& name, QVObjMap& data) override {
    journal_->push_back("core: " + name + " " + data["VALUE"].ToString());
  }

 private:
  NotificationManager* center_;
  std::string name_;
  Journal* journal_;
};

// An in-memory settings file; `readable` false plays a damaged one.
class MemorySettings : public SettingsStore {
 public:
  // Only this answer follows the flag; the getters and setters keep working on the map when
  // readable is false.
  bool IsReadable() override { return readable; }
  std::string Location() const override { return "memory"; }
  bool Contains(const std::string& key) override { return values.count(key) != 0; }
  bool GetBool(const std::string& key, bool fallback) override {
    // Contains is asked first because values[key] would insert a missing key and make Contains
    // true from then on. Only the exact words "true" and "false" count: a stored "1" gives the
    // fallback.
    if (!Contains(key) || (values[key] != "true" && values[key] != "false")) return fallback;
    return values[key] == "true";
  }
  int GetInt(const std::string& key, int fallback) override {
    if (!Contains(key)) return fallback;
    size_t used = 0;
    try {
      const int value = std::stoi(values[key], &used);
      // stoi stops at the first character that is no digit, so the whole text must have been used:
      // "12x" gives 12 with used at 2 of 3 characters, and so the fallback.
      return used == values[key].size() ? value : fallback;
    } catch (const std::logic_error&) {  // no number, or out of range
      return fallback;
    }
  }
  std::string GetText(const std::string& key) override { return Contains(key) ? values[key] : ""; }
  void SetBool(const std::string& key, bool v) override { values[key] = v ? "true" : "false"; }
  void SetInt(const std::string& key, int v) override { values[key] = std::to_string(v); }
  void Remove(const std::string& key) override { values.erase(key); }
  // Always succeeds and only counts, so that a test can tell whether and how often the settings
  // were written out.
  bool Sync() override {
    ++syncs;
    return true;
  }
  bool readable = true;
  int syncs = 0;
  std::map<std::string, std::string> values;
};

class MemoryCredentials : public CredentialStore {
 public:
  // Writes to secret only when the key is found; on false the caller's string is left as it was.
  bool Lookup(const std::string& key, std::string* secret) override {
    auto it = secrets.find(key);
    if (it == secrets.end()) return false;
    *secret = it->second;
    return true;
  }
  std::map<std::string, std::string> secrets;
};

// Runs posted work when the test says so, as the event loop would.
class QueuedInterfaceThread : public InterfaceThread {
 public:
  void Post(std::function<void()> work) override { queue.push_back(std::move(work)); }
  void RunAll() {
    // The queue is emptied before the work runs, so work that posts again lands in a fresh queue
    // and waits for the next RunAll. Looping over queue itself would break when a Post makes the
    // vector grow.
    auto pending = std::move(queue);
    queue.clear();
    for (auto& work : pending) work();
  }
  std::vector<std::function<void()>> queue;
};

// A player with real peer and command managers but no execution thread and
// no LAN (nothing may broadcast from a unit test).
class RecordingPlayer : public PlayerFace {
 public:
  // Both bridges get the addresses of managers declared earlier in the class, which are therefore
  // already constructed here and are destroyed after the bridges.
  RecordingPlayer(Journal* journal, NotificationManager* center)
      : journal_(journal), belongings_bridge_(&belongings_, center), commands_bridge_(&commands_) {
    belongings_.Init();
    commands_.Init();
  }
  void LoginDomain(const std::string& domain, const std::string& user, const std::string& password,
                   const std::string& notification) override {
    journal_->push_back("player: login " + domain + " " + user + " " + password + " " + notification);
  }
  void LogoutDomain(const std::string& domain) override {
    journal_->push_back("player: logout " + domain);
  }
  BelongingsManagerApple* GetBelongingsManager() override { return &belongings_bridge_; }
  CommandManagerApple* GetCommandManager() override { return &commands_bridge_; }
  // Reports at once unless `hold_reports` is set; held reports run with
  // RunHeldReports, as the interface thread would run them later.
  void PlayMedia(const PeerRecordRef& peer, std::function<void(int)> done) override {
    const BelongingsRecord& record = peer->GetBelongingsRecord();
    journal_->push_back("player: play " + record.m_Address + ":" + std::to_string(record.m_Port));
    // The result is fixed when play is asked for: changing play_result while the report is held
    // does not alter that report.
    const int result = play_result;
    // playing turns true only when the report runs, and only for result 0. With hold_reports set,
    // a test can thus look at the time between the request and its outcome.
    Report([this, done, result] {
      if (result == 0) playing = true;
      done(result);
    });
  }
  void SuspendMedia() override { journal_->push_back("player: suspend"); }
  void ResumeMedia() override { journal_->push_back("player: resume"); }
  bool IsPlaying() const override { return playing; }
  void StopMedia(std::function<void()> stopped) override {
    journal_->push_back("player: stop media");
    // Until this report runs, IsPlaying still answers as before the stop. The callback may be
    // empty.
    Report([this, stopped] {
      playing = false;
      if (stopped) stopped();
    });
  }
  void Report(std::function<void()> report) {
    if (hold_reports) {
      held_reports.push_back(std::move(report));
    } else {
      report();
    }
  }
  void RunHeldReports() {
    // Taken out first, as in RunAll: while hold_reports is still set, a report that starts or
    // stops media adds a new held report, which waits for the next call.
    auto pending = std::move(held_reports);
    held_reports.clear();
    for (auto& report : pending) report();
  }
  void StopService() override { journal_->push_back("player: stop service"); }
  ~RecordingPlayer() override { journal_->push_back("player: gone"); }

  // Issued commands are journaled as "command NAME KEY=VALUE ..." and kept
  // with their return observers; with `issue_for_real` they also go to the
  // real command manager (which reaches a receiver only through a domain).
  bool IssueAuthorizedCommand(BelongingsRecordApple& peer, const std::string& name,
                              const UiDictionary& arguments,
                              CommandReceiverApple::Observer on_return) override {
    // The line is written before any of the ways out below, so a command that is then refused is
    // journaled too. Argument values are written as integers.
    std::string line = "player: command " + name;
    for (const auto& entry : arguments) {
      line += " " + entry.first + "=" + std::to_string(entry.second.AsInt64());
    }
    journal_->push_back(line);
    // This way out comes first: the observer goes to PlayerFace, issue_result is not looked at,
    // and nothing is added to issued, so ReturnOf does not find the command.
    if (issue_for_real) {
      return PlayerFace::IssueAuthorizedCommand(peer, name, arguments, std::move(on_return));
    }
    // Plays a command that could not be issued: the caller gets false and its observer is not
    // kept.
    if (!issue_result) return false;
    std::lock_guard<std::mutex> lock(issued_lock);
    issued.push_back({name, std::move(on_return)});
    return true;
  }
  struct Issued {
    std::string name;
    CommandReceiverApple::Observer on_return;
  };
  // The observer of the last command of that name; none when there is none.
  CommandReceiverApple::Observer ReturnOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(issued_lock);
    // Searches from the newest, so when a command was issued twice the later observer is found. It
    // is returned as a copy, and the caller runs it after the lock is released.
    for (auto it = issued.rbegin(); it != issued.rend(); ++it) {
      if (it->name == name) return it->on_return;
    }
    return nullptr;
  }

  BelongingsManager belongings_;
  CommandManager commands_;
  int play_result = 0;
  bool playing = false;
  bool hold_reports = false;
  std::vector<std::function<void()>> held_reports;
  bool issue_result = true;
  bool issue_for_real = false;
  // Guards issued, which IssueAuthorizedCommand and ReturnOf both use; neither runs an observer
  // while holding it.
  std::mutex issued_lock;
  std::vector<Issued> issued;

 private:
  Journal* journal_;
  BelongingsManagerApple belongings_bridge_;
  CommandManagerApple commands_bridge_;
};

#endif  // TESTS_APP_CORE_RECORDINGVIEWS_H_
