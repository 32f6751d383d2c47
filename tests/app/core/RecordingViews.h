#ifndef TESTS_APP_CORE_RECORDINGVIEWS_H_
#define TESTS_APP_CORE_RECORDINGVIEWS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandManager.h"
#include "app/bridges/BelongingsManagerApple.h"
#include "app/bridges/CommandManagerApple.h"
#include "app/core/CredentialStore.h"
#include "app/core/InterfaceThread.h"
#include "app/core/MainWindowView.h"
#include "app/core/PlayerFace.h"
#include "app/core/SettingsStore.h"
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
  void SetMenuItemVisible(MenuItem item, bool visible) override {
    hidden[item] = !visible;
    journal_->push_back(std::string("main: menu ") + (visible ? "show " : "hide ") +
                        std::to_string(static_cast<int>(item)));
  }
  void MarkMenuItem(MenuItem item, bool marked) override { this->marked[item] = marked; }
  void SetMenuItemTitle(MenuItem item, const std::string& title) override { titles[item] = title; }
  void InstallEscapeMonitor(std::function<void()> on_escape) override {
    escape = std::move(on_escape);
    journal_->push_back("main: escape monitor");
  }

  std::vector<std::string> video_titles;
  std::vector<std::string> audio_titles;
  std::map<MenuItem, bool> hidden;
  std::map<MenuItem, bool> marked;
  std::map<MenuItem, std::string> titles;
  std::function<void()> escape;

 private:
  Journal* journal_;
};

// An in-memory settings file; `readable` false plays a damaged one.
class MemorySettings : public SettingsStore {
 public:
  bool IsReadable() override { return readable; }
  bool Contains(const std::string& key) override { return values.count(key) != 0; }
  bool GetBool(const std::string& key, bool fallback) override {
    return Contains(key) ? values[key] == "true" : fallback;
  }
  int GetInt(const std::string& key, int fallback) override {
    return Contains(key) ? std::stoi(values[key]) : fallback;
  }
  std::string GetText(const std::string& key) override { return Contains(key) ? values[key] : ""; }
  void SetBool(const std::string& key, bool v) override { values[key] = v ? "true" : "false"; }
  void SetInt(const std::string& key, int v) override { values[key] = std::to_string(v); }
  void Remove(const std::string& key) override { values.erase(key); }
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
  RecordingPlayer(Journal* journal, NotificationManager* center)
      : journal_(journal), belongings_bridge_(&belongings_, center), commands_bridge_(&commands_) {
    belongings_.Init();
    commands_.Init();
  }
  void LoginDomain(const std::string& domain, const std::string& user, const std::string& password,
                   const std::string& notification) override {
    journal_->push_back("player: login " + domain + " " + user + " " + password + " " + notification);
  }
  BelongingsManagerApple* GetBelongingsManager() override { return &belongings_bridge_; }
  CommandManagerApple* GetCommandManager() override { return &commands_bridge_; }
  bool StopMedia() override {
    journal_->push_back("player: stop media");
    return true;
  }
  void StopService() override { journal_->push_back("player: stop service"); }
  ~RecordingPlayer() override { journal_->push_back("player: gone"); }

  BelongingsManager belongings_;
  CommandManager commands_;

 private:
  Journal* journal_;
  BelongingsManagerApple belongings_bridge_;
  CommandManagerApple commands_bridge_;
};

#endif  // TESTS_APP_CORE_RECORDINGVIEWS_H_
