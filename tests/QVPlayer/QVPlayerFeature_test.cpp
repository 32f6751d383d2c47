/*
 * Drives a player feature through TestFeature and checks what each step leaves behind: flags on
 * the feature's own board, the stream mask, posts of pipeline options, log lines, and the board's
 * entry in the facility registry. Options and registry are shared by the whole process, so a case
 * that changes them has to put them back. Most checks are tables in which each row builds a new
 * feature, because flags set on one board would otherwise carry over into the next row.
 */
#include "QVPlayer/QVPlayerFeature.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVPlayer/QVFeatureBulletinBoardConfiguration.h"
#include "QVPlayer/QVFeaturePipelineOptions.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "tests/QVPlayer/PlayerTestSupport.h"
#include "tests/QVPlayer/TestFeature.h"

namespace {

const char* const kPipelineKeys[] = {QVFeaturePipelineOptions::kMuxerName,
                                     QVFeaturePipelineOptions::kAudioEncoderName,
                                     QVFeaturePipelineOptions::kPaceControlMode};

// Puts the pipeline options back to their defaults, whatever a case did.
void ResetPipelineOptions() {
  // The values have to match the types the options hold: the pace mode goes out as an unsigned
  // integer, which the tests below read back with GetUInt.
  PostOption(QVFeaturePipelineOptions::kMuxerName, QVObj(""));
  PostOption(QVFeaturePipelineOptions::kAudioEncoderName, QVObj("Default"));
  PostOption(QVFeaturePipelineOptions::kPaceControlMode, QVObj(static_cast<uint32_t>(0)));
}

// Shows the type along with the value, so a right number of the wrong type fails a comparison:
// unsigned 1 gives "u1", signed 1 gives "1", and the text 1 gives it in quotes.
std::string Describe(const QVObj& value) {
  switch (value.GetType()) {
    case QVObj::TYPE_STRING: return std::string("\"") + value.GetString() + "\"";
    case QVObj::TYPE_UINT32: return "u" + std::to_string(value.GetUInt());
    case QVObj::TYPE_INT32: return std::to_string(value.GetInt());
    default: return "type " + std::to_string(value.GetType());
  }
}

// The posts under the pipeline keys, as "key=value".
std::vector<std::string> PipelinePosts(RecordingReceiver& receiver) {
  // Keeps the sequence that posts() gives. Callers compare whole vectors, so the order of the
  // posts is tested as well as their content.
  std::vector<std::string> posts;
  for (auto& post : receiver.posts()) posts.push_back(post.first + "=" + Describe(post.second["VALUE"]));
  return posts;
}

class QVPlayerFeatureTest : public ::testing::Test {
 protected:
  // A destructor runs even when an ASSERT ends the test early, so changed pipeline options do not
  // reach the next test.
  ~QVPlayerFeatureTest() override { ResetPipelineOptions(); }

  // Features are given a pointer to this log. As a fixture member it outlives the features that a
  // test body creates.
  TestFeatureLog log_;
};

TEST_F(QVPlayerFeatureTest, SetOptionsSetsTheFlagsOfThePresentBitsAndLogsThem) {
  struct Case {
    unsigned options;
    bool push;
    bool hid, unicode, command, data, heading, audio;
    int video_streams, stream_mode;
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
  };
  // Options 0x1 | 0x4, for instance, turn on HID control and unicode and log one line for each.
  // Audio starts on and is turned off by 0x200 only with push set, so that bit has two rows. The
  // stream mode is 2 with 0x8 and 1 without it.
  const Case cases[] = {
      {0x0, false, false, false, false, false, false, true, 1, 1, {}, {"Authentication - Option"}},
      {0x8, false, false, false, false, false, false, true, 1, 2, {}, {"Authentication - Option"}},
      {0x1 | 0x4, false, true, true, false, false, false, true, 1, 1,
       {"SetOptions: Authentication - Option : Peer HID Control",
        "SetOptions: Authentication - Option : Specify unicode"},
       {"Lip Sync"}},
      {0x10 | 0x20 | 0x2, false, false, false, true, true, false, true, 1, 1,
       {"Authentication - Option : Peer Command", "Authentication - Option : Peer Data",
        "Authentication - Option : Lip Sync"},
       {}},
      // These three log below the lowest level a capture sees.
      {0x80 | 0x100, false, false, false, false, false, true, true, 2, 1, {}, {}},
      // Bit 0x200 means something to the pushed desktop only.
      {0x200, false, false, false, false, false, false, true, 1, 1, {}, {}},
      {0x200, true, false, false, false, false, false, false, 1, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.options << " push " << c.push);
    TestFeature feature(&log_, c.push);
    // Created after the feature, so that lines logged by its constructor cannot satisfy or break
    // the checks on SetOptions.
    LogCapture capture;
    feature.SetOptions(c.options);
    const QVFeatureBulletinBoard& board = feature.board();
    EXPECT_EQ(c.hid, board.m_bPeerHIDControl);
    EXPECT_TRUE(board.m_bLipSync);  // on by default, and options only ever set flags
    EXPECT_EQ(c.unicode, board.m_bSpecifyUnicode);
    EXPECT_EQ(c.command, board.m_bPeerCommand);
    EXPECT_EQ(c.data, board.m_bPeerData);
    EXPECT_EQ(c.heading, board.m_bHeadingVideoFrame);
    EXPECT_EQ(c.audio, board.m_bAudio);
    EXPECT_EQ(c.video_streams, board.m_VideoStreams);
    EXPECT_EQ(c.stream_mode, board.m_StreamMode);
    for (const std::string& text : c.logged) EXPECT_TRUE(capture.Contains(text)) << text;
    for (const std::string& text : c.not_logged) EXPECT_FALSE(capture.Contains(text)) << text;
  }
}

TEST_F(QVPlayerFeatureTest, AnAbsentOptionLeavesItsFlagButTheStreamModeIsRewritten) {
  TestFeature feature(&log_);
  // The second call carries neither 0x8 nor 0x10. The command flag from the first call survives,
  // while the stream mode falls from 2 back to 1.
  feature.SetOptions(0x8 | 0x10);
  feature.SetOptions(0x1);
  EXPECT_TRUE(feature.board().m_bPeerCommand);
  EXPECT_TRUE(feature.board().m_bPeerHIDControl);
  EXPECT_EQ(1, feature.board().m_StreamMode);
}

TEST_F(QVPlayerFeatureTest, QueryStreamFlagsGivesTheStreamsTheOptionsAskFor) {
  struct Case {
    unsigned options;  // 0xFFFFFFFF: none applied
    bool push;
    unsigned mask;
  };
  // Each option adds its bits to 0x883: 0x1 adds 0x4, 0x10 adds 0x18, 0x20 adds 0x60 and 0x80 adds
  // 0x100. So 0x31 gives 0x883 + 0x4 + 0x18 + 0x60 = 0x8FF. With push, 0x200 takes away the audio
  // bit 0x2, which turns 0x8FF into 0x8FD for 0x231.
  const Case cases[] = {
      {0xFFFFFFFF, false, 0x883},  // video, audio, sub-stream 0, alias
      {0x31, false, 0x8FF},
      {0x1, false, 0x887},
      {0x10, false, 0x89B},
      {0x20, false, 0x8E3},
      {0x200, false, 0x883},
      {0x200, true, 0x881},
      {0x231, true, 0x8FD},
      // The multithread encoder's second stripe travels on sub-stream 256.
      {0x80, false, 0x983},
      {0x80 | 0x31, false, 0x9FF},
      {0x80 | 0x200, true, 0x981},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.options << " push " << c.push);
    TestFeature feature(&log_, c.push);
    // Skipping the call tests the mask that comes from the board's initial values alone.
    if (c.options != 0xFFFFFFFF) feature.SetOptions(c.options);
    unsigned mask = 0x12345;  // the slot writes the mask, whatever it held
    feature.QueryStreamFlags(&mask);
    EXPECT_EQ(c.mask, mask);
  }
}

TEST_F(QVPlayerFeatureTest, SetRequirementReconcilesAndPostsThePipelineReconfiguration) {
  const std::string muxer = std::string(QVFeaturePipelineOptions::kMuxerName) + "=\"VS_Mux_ffmpeg\"";
  const std::string aac =
      std::string(QVFeaturePipelineOptions::kAudioEncoderName) + "=\"VideoStream_Encoder_Audio_AAC\"";
  const std::string pace = std::string(QVFeaturePipelineOptions::kPaceControlMode) + "=u1";
  struct Case {
    unsigned own, peer;
    bool push;
    bool ok;
    unsigned agreed;
    std::vector<std::string> posts;
    const char* logged;
  };
  // When one side is zero after the high bits are dropped, the other side's requirement is taken.
  // Two different non-zero ones fail, and the result still holds the peer's: own 0x2 against peer
  // 0x2000 returns false with 0x2000. A peer's 0x2002 posts muxer and audio encoder, with the pace
  // mode between them if push is set. Own 0x2 with push posts the pace mode alone, and 0x4 is
  // accepted without a post.
  const Case cases[] = {
      {0x2, 0x10002, false, true, 0x2, {}, nullptr},  // high bits are ignored on both sides
      {0x10000, 0x0, false, true, 0x0, {}, nullptr},
      {0x2, 0x2000, false, false, 0x2000, {},
       "Feature and peer have their own special requirements but they are different"},
      {0x0, 0x2002, false, true, 0x2002, {muxer, aac}, "Feature needs to reconfig video pipeline"},
      {0x0, 0x2002, true, true, 0x2002, {muxer, pace, aac}, "Feature needs to reconfig video pipeline"},
      {0x0, 0x4, false, true, 0x4, {}, "Feature needs to reconfig video pipeline"},
      {0x2, 0x0, false, true, 0x2, {}, "Feature has special requirements and need to info peer"},
      {0x2, 0x0, true, true, 0x2, {pace}, "Feature has special requirements and need to info peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "own 0x" << c.own << " peer 0x" << c.peer
                                    << " push " << c.push);
    // Listens from before the feature is built, so a post made by the constructor would show up as
    // an unexpected entry.
    RecordingReceiver posts({kPipelineKeys[0], kPipelineKeys[1], kPipelineKeys[2]});
    LogCapture capture;
    log_.own_requirement = c.own;
    TestFeature feature(&log_, c.push);
    // No row expects this value, so a match shows that SetRequirement wrote the result, in the
    // failing row too.
    unsigned agreed = 0xDEAD;
    EXPECT_EQ(c.ok, feature.SetRequirement(c.peer, &agreed));
    EXPECT_EQ(c.agreed, agreed);
    EXPECT_EQ(c.posts, PipelinePosts(posts));
    if (c.logged) {
      EXPECT_TRUE(capture.Contains(std::string("SetRequirement: ") + c.logged));
    }
    // Has to follow the comparison: the receiver is still listening and would record these three
    // posts under the same keys.
    ResetPipelineOptions();
  }
}

TEST_F(QVPlayerFeatureTest, ThePeersReconfigurationIsUndoneWhenItsFeatureIsDeleted) {
  // A value somebody configured before the session is what comes back.
  PostOption(QVFeaturePipelineOptions::kAudioEncoderName, QVObj("VideoStream_Encoder_Audio_CELT"));
  {
    // Lives on the heap so that the test can choose the moment of its destruction, with a second
    // receiver already listening.
    auto* feature = new TestFeature(&log_, true);
    unsigned agreed = 0;
    ASSERT_TRUE(feature->SetRequirement(0x2002, &agreed));
    EXPECT_EQ("VS_Mux_ffmpeg", std::string(QVFeaturePipelineOptions::Instance()
                                                .GetOption(QVFeaturePipelineOptions::kMuxerName)
                                                .GetString()));
    // Created only after SetRequirement, so it holds the posts of the undoing and none of the
    // posts that applied the change.
    RecordingReceiver undo({kPipelineKeys[0], kPipelineKeys[1], kPipelineKeys[2]});
    delete feature;
    // The undo runs backwards. The options were applied as muxer, pace mode, audio encoder, and
    // come back as audio encoder, pace mode, muxer, each with the value it had before the feature
    // changed it.
    const std::vector<std::string> expected = {
        std::string(QVFeaturePipelineOptions::kAudioEncoderName) + "=\"VideoStream_Encoder_Audio_CELT\"",
        std::string(QVFeaturePipelineOptions::kPaceControlMode) + "=u0",
        std::string(QVFeaturePipelineOptions::kMuxerName) + "=\"\"",
    };
    EXPECT_EQ(expected, PipelinePosts(undo));
  }
  // This side's own requirement is its configuration and stays.
  log_.own_requirement = 0x2;
  {
    TestFeature feature(&log_, true);
    unsigned agreed = 0;
    feature.SetRequirement(0, &agreed);
  }
  // The feature is already gone here, yet the pace mode is still 1, whereas the peer's change
  // above went back to 0. The fixture's destructor clears it.
  EXPECT_EQ(1u, QVFeaturePipelineOptions::Instance()
                    .GetOption(QVFeaturePipelineOptions::kPaceControlMode)
                    .GetUInt());
}

TEST(QVPlayerFeatureRequirementTest, TheUnsignedReadTakesTheBitsOfAnyInteger) {
  struct Case {
    const char* what;
    QVObj value;
    unsigned expected;
  };
  int marker = 0;
  // Integers of either sign and width are cut to their low 32 bits: 0x100000002 becomes 2, and -2
  // becomes 0xFFFFFFFE. Other types give 0, the same as having no requirement. Text is not parsed,
  // so "2" gives 0 as well.
  const Case cases[] = {
      {"unsigned 32-bit", QVObj(uint32_t{0x2002}), 0x2002u},
      {"signed 32-bit", QVObj(int32_t{0x2002}), 0x2002u},
      {"signed 32-bit -1 keeps its bits", QVObj(int32_t{-1}), 0xFFFFFFFFu},
      {"signed 64-bit", QVObj(int64_t{2}), 2u},
      {"signed 64-bit keeps its low 32 bits", QVObj(int64_t{0x100000002}), 2u},
      {"signed 64-bit -2", QVObj(int64_t{-2}), 0xFFFFFFFEu},
      {"unsigned 64-bit keeps its low 32 bits", QVObj(uint64_t{0xABCD000000002000u}), 0x2000u},
      {"nil", QVObj(), 0u},
      {"text", QVObj("2"), 0u},
      {"bool", QVObj(true), 0u},
      {"float", QVObj(2.0f), 0u},
      {"double", QVObj(2.0), 0u},
      {"pointer", QVObj(static_cast<void*>(&marker)), 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVPlayerFeature::RequirementOf(c.value), c.expected) << c.what;
  }
}

TEST_F(QVPlayerFeatureTest, SetVideoSizeKeepsOnlyAPictureSize) {
  struct Case {
    int width, height;
    unsigned stored_width, stored_height;
  };
  // The pair is taken or dropped as a whole. 1920 x 0 does not store the good width next to the
  // old height, but leaves 1280 x 720.
  const Case cases[] = {
      {0, 720, 1280, 720},   // width 0: no size given
      {-1, 720, 1280, 720},  // no picture has these
      {1920, 0, 1280, 720},
      {1920, -5, 1280, 720},
      {1920, 1080, 1920, 1080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TestFeature feature(&log_);
    feature.SetVideoSize(c.width, c.height);
    EXPECT_EQ(c.stored_width, feature.board().m_Width);
    EXPECT_EQ(c.stored_height, feature.board().m_Height);
  }
}

TEST_F(QVPlayerFeatureTest, NewBoardsTakeTheConfiguredFrameRate) {
  struct Case {
    QVObj posted;
    int fps;
  };
  const Case cases[] = {
      {QVObj(static_cast<int32_t>(25)), 25},
      {QVObj(static_cast<int32_t>(0)), QVFeatureBulletinBoard::kDefaultFPS},
      {QVObj("25"), QVFeatureBulletinBoard::kDefaultFPS},  // not a number: not configured
  };
  for (const Case& c : cases) {
    // Posted before the feature is built, because a new board takes its frame rate from the option
    // at construction.
    PostOption(QVFeatureBulletinBoardConfiguration::kVideoFPS, c.posted);
    TestFeature feature(&log_);
    EXPECT_EQ(c.fps, feature.board().m_FPS) << Describe(c.posted);
  }
  // Zero selects the default rate, so boards built by later tests are not left with a configured
  // one.
  PostOption(QVFeatureBulletinBoardConfiguration::kVideoFPS, QVObj(static_cast<int32_t>(0)));
}

TEST_F(QVPlayerFeatureTest, TheBoardIsPublishedOnlyWhileTheFeatureBuilds) {
  // Never started: Init does its building on the calling thread and returns the result directly.
  talk_base::Thread owner;
  for (bool init_ok : {true, false}) {
    SCOPED_TRACE(init_ok ? "build succeeds" : "build fails");
    log_.init_ok = init_ok;
    TestFeature feature(&log_);
    EXPECT_EQ(init_ok, feature.Init(&owner, false, nullptr));
    EXPECT_TRUE(log_.own_board_during_init);
    // The name must be free again after a failed build as well, or the registry would go on
    // pointing at a board that dies with its feature.
    EXPECT_EQ(nullptr, FacilityRegistry::Instance()->GetObject(QVPlayerFeature::kBoardObjectName));
  }
}

TEST_F(QVPlayerFeatureTest, ABoardNameSomebodyElseHoldsIsLeftToThem) {
  int other_board = 0;
  // Takes the name first. Init must still succeed without publishing its own board, and its
  // cleanup must not remove an entry that it did not make.
  ASSERT_TRUE(FacilityRegistry::Instance()->RegisterObject(QVPlayerFeature::kBoardObjectName,
                                                           &other_board));
  talk_base::Thread owner;
  TestFeature feature(&log_);
  EXPECT_TRUE(feature.Init(&owner, false, nullptr));
  EXPECT_FALSE(log_.own_board_during_init);
  EXPECT_EQ(&other_board,
            FacilityRegistry::Instance()->GetObject(QVPlayerFeature::kBoardObjectName));
  // The registered object is a local variable, so it has to leave the process-wide registry before
  // this function returns. Later tests also expect the name to be free.
  FacilityRegistry::Instance()->UnregisterObject(QVPlayerFeature::kBoardObjectName);
}

}  // namespace
