// The virtual monitor as a spare output of Xorg with the dummy driver,
// checked with the xrandr command; and no virtual monitor where the server
// has no spare output (Xvfb).
#include "platform/vdd/XRandRVirtualDisplayDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "platform/display/X11DisplayServices.h"
#include "platform/vdd/SystemVirtualDisplayDriver.h"
#include "tests/platform/display/XrandrReport.h"
#include "tests/support/XServerFixture.h"

namespace qvplatform {
namespace {

namespace V = VirtualDisplay;

// Every output as xrandr shows it: on with its place, or off; and the
// screen's size. Left out is the word "connected": the dummy driver calls an
// output connected once it has been on, and no client can undo that.
std::string XrandrArrangement(const qvtest::XServer& server) {
  std::istringstream lines(server.Run("xrandr --current"));
  std::string arrangement, line;
  while (std::getline(lines, line)) {
    int width = 0, height = 0, x = 0, y = 0;
    const size_t current = line.find(", current ");
    if (line.compare(0, 7, "Screen ") == 0 && current != std::string::npos &&
        std::sscanf(line.c_str() + current, ", current %d x %d", &width, &height) == 2) {
      arrangement += "screen " + std::to_string(width) + "x" + std::to_string(height) + "\n";
      continue;
    }
    std::istringstream words(line);
    std::string name, state, place;
    words >> name >> state >> place;
    if (state != "connected" && state != "disconnected") continue;
    if (place == "primary") words >> place;
    const bool on = std::sscanf(place.c_str(), "%dx%d+%d+%d", &width, &height, &x, &y) == 4;
    arrangement += name + " " + (on ? place : "off") + "\n";
  }
  return arrangement;
}

// The place of one output, "off" when it is off.
std::string XrandrPlace(const qvtest::XServer& server, const std::string& name) {
  std::istringstream lines(XrandrArrangement(server));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
  }
  return "missing";
}

class XRandRVirtualDisplayDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = qvtest::XServer::StartXorgDummy();
    before_ = XrandrArrangement(*server_);
    ASSERT_NE(std::string::npos, before_.find("DUMMY0 1920x1080+0+0"));
  }

  DriverConnection OpenConnection(VirtualDisplayDriver& driver) {
    DriverConnection connection = 0;
    EXPECT_EQ(kDriverSuccess, driver.Open(driver.FindService(V::kServiceClass), V::kConnectionType,
                                          &connection));
    return connection;
  }

  std::unique_ptr<qvtest::XServer> server_;
  std::string before_;
};

TEST_F(XRandRVirtualDisplayDriverTest, PlugSwitchesASpareOutputOnAndUnplugSwitchesItOff) {
  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ("DUMMY1", driver->OutputName());
  const DriverConnection connection = OpenConnection(*driver);

  EXPECT_EQ(kDriverOffline, driver->CallScalarMethod(connection, V::kStateSelector, {}));
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  // In the main display's mode, to its right; the screen holds both.
  EXPECT_EQ("1920x1080+1920+0", XrandrPlace(*server_, "DUMMY1"));
  EXPECT_EQ("1920x1080+0+0", XrandrPlace(*server_, "DUMMY0"));
  EXPECT_NE(std::string::npos, XrandrArrangement(*server_).find("screen 3840x1080"));
  EXPECT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kStateSelector, {}));

  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kUnplugSelector, {}));
  EXPECT_EQ(before_, XrandrArrangement(*server_));
  EXPECT_EQ(kDriverOffline, driver->CallScalarMethod(connection, V::kStateSelector, {}));
  EXPECT_EQ(kDriverSuccess, driver->Close(connection));
}

TEST_F(XRandRVirtualDisplayDriverTest, TheMonitorGoesRightOfEveryDisplayAndTheQuerySeesOthersSwitchItOff) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ("DUMMY2", driver->OutputName());  // DUMMY1 is the user's now
  const DriverConnection connection = OpenConnection(*driver);
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_EQ("1920x1080+3200+0", XrandrPlace(*server_, "DUMMY2"));
  EXPECT_EQ("1280x720+1920+0", XrandrPlace(*server_, "DUMMY1"));

  int status = 1;
  server_->Run("xrandr --output DUMMY2 --off", &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ(kDriverOffline, driver->CallScalarMethod(connection, V::kStateSelector, {}));
  EXPECT_EQ(kDriverSuccess, driver->Close(connection));
  EXPECT_EQ("off", XrandrPlace(*server_, "DUMMY2"));
  EXPECT_EQ("1280x720+1920+0", XrandrPlace(*server_, "DUMMY1"));
}

TEST_F(XRandRVirtualDisplayDriverTest, ClosingAfterAPlugRestoresTheOutputsAsTheyWere) {
  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  const DriverConnection connection = OpenConnection(*driver);
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  ASSERT_NE(before_, XrandrArrangement(*server_));
  EXPECT_EQ(kDriverSuccess, driver->Close(connection));
  EXPECT_EQ(before_, XrandrArrangement(*server_));

  // A driver that ends with its connection still open restores them too.
  const DriverConnection again = OpenConnection(*driver);
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(again, V::kPlugSelector, {V::kPlugInput}));
  ASSERT_NE(before_, XrandrArrangement(*server_));
  driver.reset();
  EXPECT_EQ(before_, XrandrArrangement(*server_));
}

TEST_F(XRandRVirtualDisplayDriverTest, ALaterRunTakesTheSameOutputThoughTheDummyNowCallsItConnected) {
  {
    auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
    ASSERT_NE(nullptr, driver);
    const DriverConnection connection = OpenConnection(*driver);
    ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
    EXPECT_EQ(kDriverSuccess, driver->Close(connection));
  }
  server_->Run("xrandr >/dev/null");  // a probe: the dummy driver reports what was on
  ASSERT_NE(std::string::npos, server_->Run("xrandr --current").find("DUMMY1 connected"));
  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ("DUMMY1", driver->OutputName());
  const DriverConnection connection = OpenConnection(*driver);
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_EQ("1920x1080+1920+0", XrandrPlace(*server_, "DUMMY1"));
  EXPECT_EQ("off", XrandrPlace(*server_, "DUMMY2"));
}

// A run killed with the monitor plugged leaves the marked output on; the
// next run takes that output back (off until it plugs it), never a second
// spare one, and its end leaves the desktop as the killed run found it.
TEST_F(XRandRVirtualDisplayDriverTest, AMonitorAKilledRunLeftOnIsTakenBack) {
  {
    auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
    ASSERT_NE(nullptr, driver);
    const DriverConnection connection = OpenConnection(*driver);
    ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  }
  // What the killed run left: its marked output on, right of the main one.
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1920x1080"));

  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ("DUMMY1", driver->OutputName());
  EXPECT_EQ(before_, XrandrArrangement(*server_));
  const DriverConnection connection = OpenConnection(*driver);
  EXPECT_EQ(kDriverOffline, driver->CallScalarMethod(connection, V::kStateSelector, {}));
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_EQ("1920x1080+1920+0", XrandrPlace(*server_, "DUMMY1"));
  EXPECT_EQ("off", XrandrPlace(*server_, "DUMMY2"));
  driver.reset();
  EXPECT_EQ(before_, XrandrArrangement(*server_));
}

// The display layer names the output the driver plugged, never the user's
// second monitor listed before it, and never the marked output once
// somebody else switches it on.
TEST_F(XRandRVirtualDisplayDriverTest, TheDisplaysNameOnlyTheMonitorTheDriverPlugged) {
  ASSERT_TRUE(server_->EnableOutput("DUMMY1", "1280x720"));
  std::unique_ptr<X11DisplayServices> displays = X11DisplayServices::Open(server_->Display());
  ASSERT_NE(nullptr, displays);
  auto driver = XRandRVirtualDisplayDriver::Open(server_->Display());
  ASSERT_NE(nullptr, driver);
  ASSERT_EQ("DUMMY2", driver->OutputName());
  const DisplayId plugged = QueryXrandrOutput(*server_, "DUMMY2").id;
  EXPECT_EQ(kNoDisplay, displays->VirtualMonitor());

  const DriverConnection connection = OpenConnection(*driver);
  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_EQ(plugged, displays->VirtualMonitor());
  EXPECT_EQ((DisplayRect{3200, 0, 1920, 1080}), displays->Bounds(displays->VirtualMonitor()));

  ASSERT_EQ(kDriverSuccess, driver->CallScalarMethod(connection, V::kUnplugSelector, {}));
  EXPECT_EQ(kNoDisplay, displays->VirtualMonitor());
  // Marked, but on by somebody else's hand.
  ASSERT_TRUE(server_->EnableOutput("DUMMY2", "1280x720", "DUMMY1"));
  EXPECT_EQ(kNoDisplay, displays->VirtualMonitor());
  EXPECT_EQ(kDriverSuccess, driver->Close(connection));
}

TEST(XvfbVirtualDisplayDriverTest, WithoutASpareOutputThereIsNoCard) {
  auto server = qvtest::XServer::StartXvfb({1280, 720});
  EXPECT_EQ(nullptr, XRandRVirtualDisplayDriver::Open(server->Display()));
  std::unique_ptr<VirtualDisplayDriver> driver = SystemVirtualDisplayDriver::Open(server->Display());
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ(0u, driver->FindService(V::kServiceClass));
  DriverConnection connection = 5;
  EXPECT_NE(kDriverSuccess, driver->Open(0, V::kConnectionType, &connection));
  EXPECT_EQ(0u, connection);
}

TEST(NoXServerVirtualDisplayDriverTest, WithoutAServerThereIsNoCard) {
  std::unique_ptr<VirtualDisplayDriver> driver = SystemVirtualDisplayDriver::Open(":65000");
  ASSERT_NE(nullptr, driver);
  EXPECT_EQ(0u, driver->FindService(V::kServiceClass));
}

}  // namespace
}  // namespace qvplatform
