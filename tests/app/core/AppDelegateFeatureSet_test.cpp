// The feature-set file at launch: its flags, the error alert for XML that
// fails, and the automatic-adjustment option posted to the core.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/AppDelegate.h"
#include "app/core/FunConfigReader.h"
#include "app/core/KeyedArchive.h"
#include "common/NotificationManager.h"
#include "platform/camera/FakeCameraSystem.h"
#include "platform/vdd/SimulatedVirtualDisplayDriver.h"
#include "tests/app/core/FakeScreenList.h"
#include "tests/app/core/RecordingViews.h"

namespace fs = std::filesystem;

namespace {

// Enciphers the files and is also given to the application, so the two match unless a test changes
// one side.
const char kKey[] = "featureso0000001";
// Journal lines are matched by prefix: this text alone counts every post of the option, and with "
// true" or " false" appended it counts the posts of that value.
const char kAutoAdjustPosted[] = "core: QV_Desktop_Auto_Adjust";
const char kXmlFormatError[] = "main: error Open config 200 XML format error";

class AppDelegateFeatureSetTest : public ::testing::Test {
 protected:
  AppDelegateFeatureSetTest() {
    char pattern[] = "/tmp/featureset-app-XXXXXX";
    // If the folder cannot be made, folder_ stays empty and the destructor skips its recursive
    // removal.
    if (mkdtemp(pattern) != nullptr) folder_ = pattern;
    services_.main_window = &main_window_;
    services_.peer_list = &peer_list_;
    services_.peer_edit_sheet = &peer_sheet_;
    services_.interface_timer = &timer_;
    services_.settings = &settings_;
    services_.credentials = &credentials_;
    services_.interface_thread = &interface_;
    services_.notifications = &translator_;
    services_.cameras = &cameras_;
    services_.display_driver = &driver_;
    services_.screens = &screens_;
    // Captures the fixture, so each player made here writes to the same journal and works with the
    // same center.
    services_.make_player = [this] {
      return std::make_unique<RecordingPlayer>(&journal_, &center_);
    };
    services_.data_folder = folder_.string();
    services_.feature_set_key = kKey;
  }
  ~AppDelegateFeatureSetTest() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // Stores the reader as the sole element of an array. A failed ASSERT in a helper returns from
  // the helper alone; the calling test goes on, already marked as failed.
  void WriteFeatureSet(const ArchivedValue& reader) {
    std::string error;
    ASSERT_TRUE(KeyedArchive::WriteFile((folder_ / "FeatureSet.dat").string(),
                                        ArchivedValue::Array({reader}), &error))
        << error;
  }
  // Uses FunConfigReader's own encoding, so these tests cover the round trip and not a fixed byte
  // layout.
  ArchivedValue Enciphered(const std::string& xml, const std::string& key = kKey) {
    FunConfigReader reader;
    reader.setXMLContent(xml);
    ArchivedValue archived;
    EXPECT_TRUE(reader.EncodeWithCoder(key, &archived));
    return archived;
  }
  // Puts the bytes into the archive as they are, with no enciphering, so that a test can supply
  // damaged or odd-sized data.
  static ArchivedValue WithData(std::vector<uint8_t> data) {
    return ArchivedValue::Object("FunConfigReader", {{"XMLContent", ArchivedValue::Data(data)}});
  }
  size_t Count(const std::string& prefix) const {
    return std::count_if(journal_.begin(), journal_.end(), [&](const std::string& line) {
      return line.compare(0, prefix.size(), prefix) == 0;
    });
  }

  fs::path folder_;
  Journal journal_;
  NotificationManager center_;
  NotificationTranslatorApple translator_{&center_};
  // Declared after center_ and journal_, whose addresses it takes; moving it above them would pass
  // it members not yet constructed.
  CoreListener auto_adjust_{&center_, "QV_Desktop_Auto_Adjust", &journal_};
  RecordingMainWindow main_window_{&journal_};
  RecordingPeerList peer_list_{&journal_};
  RecordingPeerEditSheet peer_sheet_;
  ManualInterfaceTimer timer_;
  MemorySettings settings_;
  MemoryCredentials credentials_;
  QueuedInterfaceThread interface_;
  qvplatform::FakeCameraSystem cameras_;
  qvplatform::SimulatedVirtualDisplayDriver driver_;
  FakeScreenList screens_;
  // Holds pointers to the members above and is passed to each AppDelegate, so a test can alter a
  // field, such as the key, before constructing one.
  AppDelegate::Services services_;
};

// The flags a launch ends with, as one text: isAllowExtendMode,
// isAllowZoomIn, isDefaultWebPage, isAllowSetResolution, isWebPageSetup,
// auto adjustment.
std::string FlagsOf(const AppDelegate& app) {
  const AppDelegate::Flags& f = app.flags();
  std::string flags;
  // This order fixes the digit positions that the tests index: 0 is extend mode, 4 the web setup
  // page and 5 auto adjustment.
  for (bool flag : {f.isAllowExtendMode, f.isAllowZoomIn, f.isDefaultWebPage,
                    f.isAllowSetResolution, f.isWebPageSetup, app.auto_adjust()}) {
    flags += flag ? '1' : '0';
  }
  return flags;
}

// The third digit is isDefaultWebPage, the one flag that is on when no file has been applied.
const char kLaunchFlags[] = "001000";

// A file that parses replaces the launch flags, so even an empty root turns "001000" into
// "000000", while XML that fails leaves them alone. With two functions elements, the first sets
// zoomin and autoadj to 1, then the second sets zoomin to 0 and webpage to 1, which gives
// "000011".
TEST_F(AppDelegateFeatureSetTest, TheFileSetsTheFlagsOrShowsItsErrorOnce) {
  const struct {
    const char* what;
    const char* xml;
    const char* flags;
    bool error_shown;
    const char* posted;
  } cases[] = {
      {"every flag on",
       R"(<qvfunconfig><functions extendmode="1" zoomin="1" defaultwebpage="1" resolution="1"
          webpage="1" autoadj="1" advance="1" streammodeswitch="1"/></qvfunconfig>)",
       "111111", false, "true"},
      {"capital letters; yes reads as 0",
       R"(<QVFUNCONFIG><FUNCTIONS EXTENDMODE="1" zoomin="yes"/></QVFUNCONFIG>)", "100000", false,
       "false"},
      {"an empty root turns the setup page off too", "<qvfunconfig/>", "000000", false, "false"},
      {"functions without the root", R"(<functions autoadj="1"/>)", kLaunchFlags, true, "false"},
      {"two functions: later overwrite, absent keep",
       R"(<qvfunconfig><functions autoadj="1" zoomin="1"/><functions zoomin="0" webpage="1"/>
          </qvfunconfig>)",
       "000011", false, "true"},
      {"malformed XML", "<qvfunconfig><functions>", kLaunchFlags, true, "false"},
  };
  for (const auto& c : cases) {
    journal_.clear();
    WriteFeatureSet(Enciphered(c.xml));
    AppDelegate app(services_);
    app.Launch();
    EXPECT_EQ(FlagsOf(app), c.flags) << c.what;
    EXPECT_EQ(Count(kXmlFormatError), c.error_shown ? 1u : 0u) << c.what;
    // The option is posted once even when the XML fails, with the launch value false; the next
    // count checks the value.
    EXPECT_EQ(Count(kAutoAdjustPosted), 1u) << c.what;
    EXPECT_EQ(Count(std::string(kAutoAdjustPosted) + " " + c.posted), 1u) << c.what;
    // The menu shows the launch's auto adjustment before it first opens.
    const bool auto_adjust = c.flags[5] == '1';
    EXPECT_EQ(auto_adjust ? "Auto Adj. Res. ON" : "Auto Adj. Res. OFF",
              main_window_.titles[MenuItem::kAutoAdjust]) << c.what;
    EXPECT_EQ(auto_adjust, main_window_.marked[MenuItem::kAutoAdjust]) << c.what;
    EXPECT_EQ(auto_adjust, main_window_.marked[MenuItem::kAutoAdjOn]) << c.what;
    EXPECT_EQ(!auto_adjust, main_window_.marked[MenuItem::kAutoAdjOff]) << c.what;
    // The flags decide the menu items and the driver connection.
    EXPECT_EQ(main_window_.hidden[MenuItem::kExtendMode], c.flags[0] == '0') << c.what;
    EXPECT_EQ(main_window_.hidden[MenuItem::kWebSetup], c.flags[4] == '0') << c.what;
    // The driver is contacted exactly when extend mode is offered, so an empty call list is the
    // expected result for the other cases.
    EXPECT_EQ(!driver_.calls().empty(), c.flags[0] == '1') << c.what;
    app.ExitApp();
    // The driver and the window outlive the loop's AppDelegate, so their records are emptied here;
    // otherwise the calls of an extend-mode case would count against the next one.
    driver_.ClearCalls();
    main_window_.hidden.clear();
    main_window_.titles.clear();
    main_window_.marked.clear();
  }
}

// What the file offers, the stored settings may choose: extend mode plugs
// the virtual monitor once the login code is accepted.
TEST_F(AppDelegateFeatureSetTest, AStoredExtendModeAppliesWhereTheFileOffersIt) {
  WriteFeatureSet(Enciphered(R"(<qvfunconfig><functions extendmode="1"/></qvfunconfig>)"));
  // The file only permits extend mode; these stored values are what select it when CheckAutoSave
  // runs.
  settings_.values = {{"AutoSave", "true"}, {"ExtendMode", "true"}, {"MirrorMain", "false"}};
  AppDelegate app(services_);
  app.Launch();
  ASSERT_TRUE(app.flags().isAllowExtendMode);
  app.CheckAutoSave();
  EXPECT_TRUE(app.extend());
  EXPECT_TRUE(driver_.plugged());
  app.ExitApp();
}

// Each case fails before there is any XML to parse. Unlike a parse error, that shows no alert and
// posts no auto adjustment, and the flags stay at "001000".
TEST_F(AppDelegateFeatureSetTest, FilesThatCannotBeReadLeaveTheLaunchValuesSilently) {
  const std::string xml = R"(<qvfunconfig><functions extendmode="1" zoomin="1" autoadj="1"
      webpage="1" resolution="1"/></qvfunconfig>)";
  // Takes the enciphered bytes back out of the archive, so that the damaged cases start from data
  // that would otherwise decode.
  std::vector<uint8_t> cipher = Enciphered(xml).Find("XMLContent")->bytes();
  ASSERT_GE(cipher.size(), 32u);
  std::vector<uint8_t> damaged = cipher;
  // XOR with a nonzero value is sure to change the byte, and the length stays the same, so only
  // the content is wrong.
  damaged[damaged.size() - 1] ^= 0x33;
  std::vector<uint8_t> odd = cipher;
  // One byte more turns a multiple of 16 into a length that is not.
  odd.push_back(0);
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"no file", [] {}},
      {"wrong key", [&] { WriteFeatureSet(Enciphered(xml, "otherkeys0000001")); }},
      {"damaged ciphertext", [&] { WriteFeatureSet(WithData(damaged)); }},
      {"length not a multiple of 16", [&] { WriteFeatureSet(WithData(odd)); }},
      {"empty data", [&] { WriteFeatureSet(WithData({})); }},
      {"truncated file",
       [&] {
         WriteFeatureSet(Enciphered(xml));
         // Cuts a complete, valid file in half, so the archive itself is broken and not just the
         // data inside it.
         fs::resize_file(folder_ / "FeatureSet.dat", fs::file_size(folder_ / "FeatureSet.dat") / 2);
       }},
      {"no reader in the archive",
       [&] { WriteFeatureSet(ArchivedValue::Object("SomethingElse", {})); }},
      {"no key in this build",
       [&] {
         WriteFeatureSet(Enciphered(xml));
         // The file on disk is good and matches kKey, so the empty key is the only reason it goes
         // unread.
         services_.feature_set_key.clear();
       }},
  };
  for (const auto& c : cases) {
    journal_.clear();
    // Without this, the "no file" case would depend on its place in the table. Removing a file
    // that is not there returns false and does not throw, so the first round passes too.
    fs::remove(folder_ / "FeatureSet.dat");
    // Restored before make() runs, since a case may clear the key and the next one must not
    // inherit that.
    services_.feature_set_key = kKey;
    c.make();
    AppDelegate app(services_);
    app.Launch();
    EXPECT_EQ(FlagsOf(app), kLaunchFlags) << c.what;
    EXPECT_EQ(Count(kAutoAdjustPosted), 0u) << c.what;
    EXPECT_EQ(Count("main: error"), 0u) << c.what;
    EXPECT_TRUE(driver_.calls().empty()) << c.what;
  }
}

}  // namespace
