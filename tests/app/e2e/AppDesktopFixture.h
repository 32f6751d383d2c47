// What the application's end-to-end cases share: a folder of their own, a
// private PulseAudio (the fixture's base), a private Xorg with the dummy
// driver, the receiver emulator on the second host (account kAccount,
// password kPassword, login code kLoginCode, streams dumped into the
// folder) and, when a case wants one, a small window manager.
//
//   class MyTest : public AppDesktopFixture {
//     void SetUp() override { AppDesktopFixture::SetUp(); StartEmulator(); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/support/LocalProcess.h"
#include "tests/support/NetnsEnvironment.h"
#include "tests/support/PulseAudioFixture.h"
#include "tests/support/XServerFixture.h"

class AppDesktopFixture : public qvtest::PulseAudioFixture {
 protected:
  static constexpr const char* kAccount = "lan-account";
  static constexpr const char* kPassword = "lan-secret";
  static constexpr const char* kLoginCode = "4711";

  // `receiver_name` is the emulator's host name, the name the list shows.
  explicit AppDesktopFixture(const std::string& receiver_name) : receiver_name_(receiver_name) {}

  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    PulseAudioFixture::SetUp();
    char pattern[] = "/tmp/qv-app-e2e-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    xserver_ = qvtest::XServer::StartXorgDummy();
    ASSERT_NE(nullptr, xserver_);
  }

  // A derived case frees what uses these first.
  void TearDown() override {
    emulator_.reset();
    window_manager_.reset();
    xserver_.reset();
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    else std::fprintf(stderr, "kept %s\n", dir_.c_str());
    PulseAudioFixture::TearDown();
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // The emulator with the fixture's account and code, and `extra` options.
  void StartEmulator(const std::vector<std::string>& extra = {}) {
    events_ = dir_ + "/events.jsonl";
    std::remove(events_.c_str());  // a restarted emulator says "started" anew
    std::vector<std::string> argv = {"python3", landisc::EmulatorScript(), "--host-name", receiver_name_,
                                     "--user", kAccount, "--password", kPassword, "--login-code",
                                     kLoginCode, "--output-type", "2", "--dump-dir", dir_, "--events",
                                     events_, "--stream-mask", "0x8FB"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    emulator_ = std::make_unique<qvtest::PeerProcess>(2, argv, dir_ + "/emulator.out");
    ASSERT_TRUE(Events().WaitFor("started", [](const std::vector<std::string>& l) { return !l.empty(); }))
        << ReadFile(dir_ + "/emulator.out");
  }
  landisc::EmulatorEvents Events() const { return landisc::EmulatorEvents(events_); }

  // A small window manager on the X server; it owns the focus (it follows
  // the pointer), names the window it gave it on the root window, and
  // closes the focused window on Ctrl+Alt+Escape. It draws its texts with
  // the server's built-in font.
  void StartWindowManager() {
    window_manager_ = std::make_unique<qvtest::LocalProcess>(
        std::vector<std::string>{"evilwm", "-fn", "fixed"},
        std::vector<std::string>{"DISPLAY=" + xserver_->Display()}, dir_ + "/wm.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (xserver_->Run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no window manager: " << ReadFile(dir_ + "/wm.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The window the window manager names active on the root window; 0 for
  // none.
  unsigned long ActiveWindow() const {
    const std::string line = xserver_->Run("xprop -root _NET_ACTIVE_WINDOW");
    const size_t hex = line.find("0x");
    return hex == std::string::npos ? 0 : std::stoul(line.substr(hex), nullptr, 16);
  }

  const std::string receiver_name_;
  std::string dir_;
  std::string events_;
  std::unique_ptr<qvtest::XServer> xserver_;
  std::unique_ptr<qvtest::LocalProcess> window_manager_;
  std::unique_ptr<qvtest::PeerProcess> emulator_;
};
