#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/AspectRatio.h"
#include "app/views/QtInterfaceTimer.h"
#include "app/views/QtSettingsStore.h"
#include "app/views/SecretCredentialStore.h"
#include "tests/app/views/OffscreenApp.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/support/CaseFolder.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(QtSettingsStoreTest, DefaultPathFollowsTheXdgConfigFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/qv-config", 1);
  EXPECT_EQ("/tmp/qv-config/qvsender/qvsender.ini", QtSettingsStore::DefaultPath());
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(std::string(std::getenv("HOME")) + "/.config/qvsender/qvsender.ini",
            QtSettingsStore::DefaultPath());
  if (saved) {
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(QtSettingsStoreTest, WritesAndReadsARealIniFile) {
  const qvtest::CaseFolder folder("qv-app-views");
  const std::string path = folder.Path() + "/qvsender/qvsender.ini";  // folder made on write
  {
    QtSettingsStore store(path);
    EXPECT_TRUE(store.IsReadable());
    EXPECT_FALSE(store.Contains("AutoSave"));
    store.SetBool("AutoSave", true);
    store.SetInt("AspectRatio", 3);
    EXPECT_TRUE(store.Sync());
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(std::string::npos, text.find("AutoSave=true")) << text;
  EXPECT_NE(std::string::npos, text.find("AspectRatio=3")) << text;

  std::ofstream(path, std::ios::app) << "LanAccountName=lanuser\n";
  QtSettingsStore again(path);
  EXPECT_TRUE(again.GetBool("AutoSave", false));
  EXPECT_EQ(3, again.GetInt("AspectRatio", 0));
  EXPECT_EQ("lanuser", again.GetText("LanAccountName"));
  again.Remove("AspectRatio");
  EXPECT_TRUE(again.Sync());
  EXPECT_EQ(std::string::npos, ReadFile(path).find("AspectRatio"));
}

// A file that does not parse is never written over: what the user typed
// into it (the LAN account's name among it) is still there after any
// changes, a sync and the store's end.
TEST(QtSettingsStoreTest, AFileThatDoesNotParseIsLeftAsItIs) {
  const qvtest::CaseFolder folder("qv-app-views");
  const std::string path = folder.Path() + "/qvsender.ini";
  const std::string text = "[General\nLanAccountName=lanuser\nAutoSave=true\n";
  std::ofstream(path) << text;
  {
    QtSettingsStore store(path);
    ASSERT_FALSE(store.IsReadable());
    EXPECT_EQ(path, store.Location());
    store.SetBool("AutoSave", false);
    store.SetInt("AspectRatio", 2);
    store.Remove("LanAccountName");
    EXPECT_FALSE(store.Sync());
  }
  EXPECT_EQ(text, ReadFile(path));
}

// Values that do not read as the type they need count as absent, like an
// out-of-range aspect ratio: the caller's own value stays.
TEST(QtSettingsStoreTest, ValuesOfAnotherTypeAreIgnored) {
  const qvtest::CaseFolder folder("qv-app-views");
  const std::string path = folder.Path() + "/qvsender.ini";
  std::ofstream(path) << "[General]\nA=true\nB=false\nC=1\nD=0\nE=maybe\nF=yes\nG=\n"
                         "R=3\nS=3x\nT=\n";
  QtSettingsStore store(path);
  ASSERT_TRUE(store.IsReadable());
  const struct {
    const char* key;
    int value;  // -1: ignored
  } bools[] = {{"A", 1}, {"B", 0}, {"C", 1}, {"D", 0}, {"E", -1}, {"F", -1}, {"G", -1}, {"Z", -1}};
  for (const auto& c : bools) {
    for (bool fallback : {false, true}) {
      const bool expected = c.value < 0 ? fallback : c.value == 1;
      EXPECT_EQ(expected, store.GetBool(c.key, fallback)) << c.key << " falling back to " << fallback;
    }
  }
  EXPECT_EQ(3, store.GetInt("R", 0));
  EXPECT_EQ(7, store.GetInt("S", 7));
  EXPECT_EQ(7, store.GetInt("T", 7));
}

// A stored aspect ratio that cannot be used is reported once, as it was
// stored: by the store when it is no number, else by the reading.
TEST(QtSettingsStoreTest, AnAspectRatioThatCannotBeUsedIsReportedOnceAsStored) {
  const struct {
    const char* stored;
    const char* reported;
  } cases[] = {
      {"seven", "Setting AspectRatio=seven is not a whole number; ignored"},
      {"9", "Stored aspect ratio 9 is not 1 to 4; ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const qvtest::CaseFolder folder("qv-app-views");
    const std::string path = folder.Path() + "/qvsender.ini";
    std::ofstream(path) << "[General]\nAspectRatio=" << c.stored << "\n";
    QtSettingsStore store(path);
    LogCapture log;
    EXPECT_EQ(0, aspect_ratio::Stored(store, "AspectRatio"));
    std::istringstream lines(log.Text());
    std::vector<std::string> about_the_ratio;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("spect") != std::string::npos) about_the_ratio.push_back(line);
    }
    ASSERT_EQ(1u, about_the_ratio.size()) << log.Text();
    EXPECT_NE(std::string::npos, about_the_ratio.front().find(c.reported)) << about_the_ratio.front();
  }
}

TEST(QtSettingsStoreTest, ADamagedOrUnwritableFileIsReported) {
  const qvtest::CaseFolder case_folder("qv-app-views");
  const std::string& folder = case_folder.Path();
  const std::string damaged = folder + "/damaged.ini";
  std::ofstream(damaged) << "[General\nAutoSave=true\n";
  QtSettingsStore store(damaged);
  EXPECT_FALSE(store.IsReadable());

  // A folder that is a plain file cannot hold the settings, even for root.
  const std::string not_a_folder = folder + "/plain-file";
  std::ofstream(not_a_folder) << "x";
  QtSettingsStore unwritable(not_a_folder + "/qvsender.ini");
  unwritable.SetBool("AutoSave", true);
  EXPECT_FALSE(unwritable.Sync());
}

// Delayed work runs on the main thread, after its delay, unless its timer
// went first.
TEST(QtInterfaceTimerTest, RunsOnTheMainThreadAfterTheDelayAndNotAfterItGoes) {
  OffscreenApp();
  bool ran = false;
  bool dropped_ran = false;
  {
    auto dropped = std::make_unique<QtInterfaceTimer>();
    dropped->PostAfter(1, [&] { dropped_ran = true; });
  }
  QtInterfaceTimer timer;
  QElapsedTimer clock;
  clock.start();
  QThread* ran_on = nullptr;
  timer.PostAfter(50, [&] {
    ran = true;
    ran_on = QThread::currentThread();
  });
  EXPECT_FALSE(ran);
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ran && std::chrono::steady_clock::now() < bound) {
    QTest::qWait(5);
  }
  ASSERT_TRUE(ran);
  EXPECT_EQ(QCoreApplication::instance()->thread(), ran_on);
  EXPECT_GE(clock.elapsed(), 50);
  EXPECT_FALSE(dropped_ran);
}

// The item a user stores with secret-tool is what the application reads,
// through a private D-Bus session and keyring of its own.
TEST(SecretCredentialStoreTest, ReadsTheItemThatSecretToolStored) {
  if (std::getenv("QV_PRIVATE_KEYRING")) {
    SecretCredentialStore store;
    std::string secret;
    ASSERT_TRUE(store.Lookup("LanAccountPassword", &secret));
    EXPECT_EQ("s3cr\xC3\xA9t", secret);
    EXPECT_FALSE(store.Lookup("NoSuchItem", &secret));
    return;
  }
  const qvtest::CaseFolder home_folder("qv-app-views");
  const std::string& home = home_folder.Path();
  // The keyring daemon runs in the foreground so the script can stop it by
  // its process id; the test waits (bounded) until it owns the service name.
  const std::string script =
      "export HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home +
      "'; printf test-password | gnome-keyring-daemon --foreground --unlock --components=secrets"
      " >/dev/null 2>&1 & keyring=$!; tries=0;"
      " until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
      " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null"
      " | grep -q 'boolean true'; do tries=$((tries+1)); [ $tries -gt 200 ] && break; sleep 0.05;"
      " done; printf 's3cr\\303\\251t' | secret-tool store --label='qvsender LAN account'"
      " application qvsender key LanAccountPassword"
      " && QV_PRIVATE_KEYRING=1 \"$0\" --gtest_filter=SecretCredentialStoreTest.*; status=$?;"
      " kill $keyring; wait $keyring; exit $status";
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  char exe[4096] = {};
  ASSERT_GT(readlink(self.c_str(), exe, sizeof(exe) - 1), 0);
  const std::string command =
      "dbus-run-session -- sh -c \"" + std::string() + "$QV_KEYRING_SCRIPT\" '" + exe + "'";
  setenv("QV_KEYRING_SCRIPT", script.c_str(), 1);
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
