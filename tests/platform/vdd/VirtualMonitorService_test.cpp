// The driver's calls as every back end with a virtual monitor answers them,
// on the simulated monitor.
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"

#include <gtest/gtest.h>

namespace qvplatform {
namespace {

namespace V = VirtualDisplay;

// Drives the simulated driver through its service interface: find the service, open a connection,
// then send selectors with scalar inputs over it. The tests check the return codes against
// plugged(), the simulation's own view of the monitor. gtest builds the fixture anew for each
// test, so no plug or connection carries over.
class VirtualMonitorServiceTest : public ::testing::Test {
 protected:
  DriverConnection OpenConnection() {
    DriverConnection connection = 0;
    EXPECT_EQ(kDriverSuccess, driver_.Open(driver_.FindService(V::kServiceClass),
                                           V::kConnectionType, &connection));
    EXPECT_NE(0u, connection);
    return connection;
  }
  DriverReturn Call(DriverConnection connection, uint32_t selector,
                    const std::vector<uint64_t>& inputs = {}) {
    return driver_.CallScalarMethod(connection, selector, inputs);
  }

  SimulatedVirtualDisplayDriver driver_;
};

TEST_F(VirtualMonitorServiceTest, PlugUnplugAndTheStateQueryFollowEachOther) {
  const DriverConnection connection = OpenConnection();
  // The state query answers through its return code: offline while unplugged, success while
  // plugged.
  EXPECT_EQ(kDriverOffline, Call(connection, V::kStateSelector));
  EXPECT_EQ(kDriverSuccess, Call(connection, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_TRUE(driver_.plugged());
  EXPECT_EQ(kDriverSuccess, Call(connection, V::kStateSelector));
  EXPECT_EQ(kDriverSuccess, Call(connection, V::kUnplugSelector));
  EXPECT_FALSE(driver_.plugged());
  EXPECT_EQ(kDriverOffline, Call(connection, V::kStateSelector));
}

TEST_F(VirtualMonitorServiceTest, MalformedCallsAreRefusedAndChangeNothing) {
  const DriverConnection connection = OpenConnection();
  struct Case {
    const char* what;
    DriverConnection connection;
    uint32_t selector;
    std::vector<uint64_t> inputs;
    DriverReturn expected;
  };
  // Plug takes exactly one input, unplug and the state query none. Only one connection is open, so
  // connection + 1 names none.
  const Case cases[] = {
      {"plug without its input", connection, V::kPlugSelector, {}, kDriverBadArgument},
      {"plug with another input", connection, V::kPlugSelector, {5}, kDriverBadArgument},
      {"plug with two inputs", connection, V::kPlugSelector, {6, 6}, kDriverBadArgument},
      {"unplug with an input", connection, V::kUnplugSelector, {6}, kDriverBadArgument},
      {"state with an input", connection, V::kStateSelector, {1}, kDriverBadArgument},
      {"unknown selector", connection, 3, {}, kDriverUnsupported},
      {"connection never opened", connection + 1, V::kPlugSelector, {6}, kDriverNotOpen},
      {"no connection", 0, V::kPlugSelector, {6}, kDriverNotOpen},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Call(c.connection, c.selector, c.inputs)) << c.what;
    // Checked after each case, so a call that returns the right error but still plugs the monitor
    // is caught there.
    EXPECT_FALSE(driver_.plugged()) << c.what;
  }
}

TEST_F(VirtualMonitorServiceTest, OnlyTheDriversClassAndTypeZeroOpen) {
  EXPECT_EQ(0u, driver_.FindService("com_Other_driver"));
  // Starts nonzero so that the checks for 0 prove the failed open wrote it.
  DriverConnection connection = 99;
  EXPECT_EQ(kDriverBadArgument, driver_.Open(0, V::kConnectionType, &connection));
  EXPECT_EQ(0u, connection);
  // The service is right and only the type is wrong, which gets a different code from the missing
  // service above.
  EXPECT_EQ(kDriverUnsupported,
            driver_.Open(driver_.FindService(V::kServiceClass), 1, &connection));
  EXPECT_EQ(0u, connection);
  EXPECT_EQ(kDriverNotOpen, driver_.Close(7));
}

TEST_F(VirtualMonitorServiceTest, ClosingUnplugsOnlyWhatThatConnectionPlugged) {
  const DriverConnection first = OpenConnection();
  const DriverConnection second = OpenConnection();
  ASSERT_EQ(kDriverSuccess, Call(first, V::kPlugSelector, {V::kPlugInput}));
  // The second connection plugged nothing, so closing it must leave the first one's monitor on.
  EXPECT_EQ(kDriverSuccess, driver_.Close(second));
  EXPECT_TRUE(driver_.plugged());
  EXPECT_EQ(kDriverSuccess, driver_.Close(first));
  EXPECT_FALSE(driver_.plugged());
  // A closed connection stays closed: a second close and a later call both get not-open.
  EXPECT_EQ(kDriverNotOpen, driver_.Close(first));
  EXPECT_EQ(kDriverNotOpen, Call(first, V::kStateSelector));

  // A monitor plugged before the connection is somebody else's.
  driver_.SetPlugged(true);
  const DriverConnection third = OpenConnection();
  // Plugging a monitor that is already on succeeds but does not make it this connection's, so the
  // close below leaves it plugged.
  EXPECT_EQ(kDriverSuccess, Call(third, V::kPlugSelector, {V::kPlugInput}));
  EXPECT_EQ(kDriverSuccess, driver_.Close(third));
  EXPECT_TRUE(driver_.plugged());
}

}  // namespace
}  // namespace qvplatform
