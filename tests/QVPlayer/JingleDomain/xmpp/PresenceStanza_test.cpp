// The presence stanza as the out task writes it, and presences as the push
// task reads them.
#include <gloox/tag.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/xmpp/PresenceOutTask.h"
#include "QVPlayer/JingleDomain/xmpp/PresencePushTask.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "tests/QVPlayer/JingleDomain/JingleTestSupport.h"

namespace {

using qvjingle::PresenceOutTask;
using qvjingle::PresencePushTask;
using qvjingle::Status;

// 2026-01-02 03:04:05 UTC
constexpr std::time_t kNow = 1767323045;

// Whether xmllint, a parser nobody here wrote, finds `xml` well-formed.
bool WellFormed(const std::string& xml) {
  // Mode "w" connects the stream to the child's standard input, which the "-" argument makes
  // xmllint read. Its messages are discarded; only the exit status counts.
  FILE* lint = popen("xmllint --noout - 2>/dev/null", "w");
  if (!lint) return false;
  fwrite(xml.data(), 1, xml.size(), lint);
  // pclose flushes what fwrite buffered, closes the pipe so that xmllint sees the end of its
  // input, then waits for its exit status. Status 0 means the text parsed.
  return pclose(lint) == 0;
}

// The starting point of the cases: available and online, every other field at its default. The
// goldens show what those defaults write: an empty status element and priority 0.
Status Available() {
  Status status;
  status.available = true;
  status.show = Status::kOnline;
  return status;
}

// Compares the whole serialized text, so the order of elements and attributes, the quoting and the
// escaping are fixed along with the values. A change in any of them needs a new golden.
TEST(PresenceOutTaskTest, StanzasAreTheGoldenOnes) {
  struct Case {
    const char* name;
    Status status;
    const char* golden;
  };
  Status peer = Available();  // what the domain publishes
  // This flag brings in the caps element. The away case leaves it unset, and its golden has no c
  // element.
  peer.know_capabilities = true;
  peer.voice = true;
  peer.video = true;
  peer.feature = 5;
  peer.version = "host-a";
  Status away = Available();
  away.show = Status::kAway;
  // Holds all three characters that must be escaped in the golden: the text becomes "out &lt;&amp;
  // back&gt;".
  away.status = "out <& back>";
  away.nick = "Ann";
  away.priority = -3;
  Status only_video = Available();
  only_video.know_capabilities = true;
  // With voice unset, ext comes out as ' video-v1': the separating blank is written even though no
  // token stands before it.
  only_video.video = true;
  only_video.caps_node = "n";
  Status every_flag = only_video;
  // Set on top of only_video, so node stays 'n' and ver stays empty. The tokens come out in the
  // fixed order voice, pmuc, video, camera.
  every_flag.voice = every_flag.pmuc = every_flag.camera = true;
  // Keeps the capabilities, feature and version of peer, yet the golden is a bare element: once
  // available is false, none of the other fields is written.
  Status unavailable = peer;
  unavailable.available = false;
  const std::vector<Case> cases = {
      {"peer", peer,
       "<presence><status/><priority>0</priority>"
       "<c xmlns='http://jabber.org/protocol/caps' node='' ver='host-a' feature='5' ext='voice-v1 video-v1'/>"
       "<x xmlns='jabber:x:delay' stamp='20260102T03:04:05'/></presence>"},
      {"away with nick", away,
       "<presence><show>away</show><status>out &lt;&amp; back&gt;</status>"
       "<nick xmlns='http://jabber.org/protocol/nick'>Ann</nick><priority>-3</priority>"
       "<x xmlns='jabber:x:delay' stamp='20260102T03:04:05'/></presence>"},
      {"video alone keeps its blank", only_video,
       "<presence><status/><priority>0</priority>"
       "<c xmlns='http://jabber.org/protocol/caps' node='n' ver='' feature='0' ext=' video-v1'/>"
       "<x xmlns='jabber:x:delay' stamp='20260102T03:04:05'/></presence>"},
      {"every flag", every_flag,
       "<presence><status/><priority>0</priority>"
       "<c xmlns='http://jabber.org/protocol/caps' node='n' ver='' feature='0' "
       "ext='voice-v1 pmuc-v1 video-v1 camera-v1'/>"
       "<x xmlns='jabber:x:delay' stamp='20260102T03:04:05'/></presence>"},
      {"unavailable", unavailable, "<presence type='unavailable'/>"},
  };
  for (const Case& c : cases) {
    // The time is passed in, so the delay stamp is the same on every run and can stand in the
    // golden text.
    const std::string xml = PresenceOutTask::TranslateStatus(c.status, kNow)->xml();
    EXPECT_EQ(xml, c.golden) << c.name;
    EXPECT_TRUE(WellFormed(xml)) << c.name << ": " << xml;
  }
}

// Pairs a show value with the element it must produce; an empty text means that no show element
// may appear. The value 0 is written as away, whereas kOnline and kOffline write nothing, even
// though the status is available.
TEST(PresenceOutTaskTest, ShowValuesAreWrittenAsTheirNames) {
  const std::vector<std::pair<int, std::string>> cases = {
      {Status::kXa, "<show>xa</show>"},     {Status::kDnd, "<show>dnd</show>"},
      {Status::kChat, "<show>chat</show>"}, {Status::kAway, "<show>away</show>"},
      {0, "<show>away</show>"},            {Status::kOffline, ""},
      {Status::kOnline, ""},
  };
  for (const auto& c : cases) {
    Status status = Available();
    status.show = c.first;
    const std::string xml = PresenceOutTask::TranslateStatus(status, kNow)->xml();
    // Checks first that a show element is there exactly when one is expected. The name is looked
    // for separately and only when given, because find with an empty text succeeds on any stanza.
    EXPECT_EQ(xml.find("<show>") != std::string::npos, !c.second.empty()) << c.first << ": " << xml;
    if (!c.second.empty()) {
      EXPECT_NE(xml.find(c.second), std::string::npos) << c.first << ": " << xml;
    }
  }
}

// Reads `xml` as the push task would.
bool Parse(const std::string& xml, Status* status) {
  // Text that does not parse gives a null tag, and the && then returns false before the tag is
  // dereferenced.
  std::unique_ptr<gloox::Tag> tag = qvtest::StanzaText::Parse(xml);
  return tag && PresencePushTask::ParseStatus(*tag, status);
}

// A row gives the stanza, whether ParseStatus is to accept it, and the Status it should yield.
// Malformed values inside an accepted presence do not reject it: they fall back to a default, are
// clamped, or are cut to a limit.
TEST(PresencePushTaskTest, PresencesAreReadByTheRules) {
  const std::string two_byte = "\xC3\xA9";  // one character in two bytes
  // The limit of 300 bytes falls between the two bytes of the last character. The cut must step
  // back to 299, or the text would end in a lone lead byte and no longer be valid UTF-8.
  const std::string status_299 = std::string(299, 'a') + two_byte;  // 301 bytes, cut inside the character
  struct Case {
    const char* name;
    std::string xml;
    bool signalled;
    Status expected;
  };
  // Starts from what a bare presence reads as, available and online, and lets the row change only
  // the fields it is about. The parameter is auto because each row passes a lambda of its own
  // type.
  auto expect = [](auto fill) {
    Status status;
    status.available = true;
    status.show = Status::kOnline;
    fill(status);
    return status;
  };
  const std::vector<Case> cases = {
      {"error is dropped", "<presence type='error' from='a@b/c'/>", false, {}},
      {"unavailable", "<presence type='unavailable' from='a@b/peermedia'><status>x</status></presence>", true,
       [] {
         // Made without expect, since show must keep its default here. The stanza also carries the
         // status text "x", but the expected text is empty: it is not read from an unavailable
         // presence.
         Status s;
         s.jid = "a@b/peermedia";
         s.available = false;
         return s;
       }()},
      {"no show is online", "<presence from='a@b/c'/>", true, expect([](Status& s) { s.jid = "a@b/c"; })},
      {"unknown show is online", "<presence><show>busy</show></presence>", true, expect([](Status&) {})},
      {"empty show is online", "<presence><show/></presence>", true, expect([](Status&) {})},
      {"away", "<presence><show>away</show></presence>", true, expect([](Status& s) { s.show = Status::kAway; })},
      {"xa", "<presence><show>xa</show></presence>", true, expect([](Status& s) { s.show = Status::kXa; })},
      {"dnd", "<presence><show>dnd</show></presence>", true, expect([](Status& s) { s.show = Status::kDnd; })},
      {"chat", "<presence><show>chat</show></presence>", true, expect([](Status& s) { s.show = Status::kChat; })},
      {"priority after blanks, rest ignored", "<presence><priority>  -12abc</priority></presence>", true,
       expect([](Status& s) { s.priority = -12; })},
      {"priority not a number", "<presence><priority>high</priority></presence>", true, expect([](Status&) {})},
      {"priority too large", "<presence><priority>99999999999</priority></presence>", true,
       expect([](Status& s) { s.priority = 2147483647; })},
      {"status cut on a character boundary", "<presence><status>" + status_299 + "</status></presence>", true,
       expect([](Status& s) { s.status = std::string(299, 'a'); })},
      {"status of 300 bytes kept", "<presence><status>" + std::string(300, 'b') + "</status></presence>", true,
       expect([](Status& s) { s.status = std::string(300, 'b'); })},
      {"caps", "<presence><c xmlns='http://jabber.org/protocol/caps' node='nd' ver='host' feature='7' "
               "ext='voice-v1 video-v1'/></presence>",
       true, expect([](Status& s) {
         // Set by the presence of a c element in the caps namespace, whatever its attributes say;
         // a later row sets it with a c element that has only ext and a feature that is no number.
         s.know_capabilities = true;
         s.caps_node = "nd";
         s.version = "host";
         s.feature = 7;
         s.voice = s.video = true;
       })},
      {"ext tokens stand alone", "<presence><c xmlns='http://jabber.org/protocol/caps' ext='voice-v1x\tvideo-v1'/>"
                                 "</presence>",
       true, expect([](Status& s) {
         // 'voice-v1x' begins with a known token but is not one, so voice stays false. The tab
         // separates tokens just as a blank does, so video is still found.
         s.know_capabilities = true;
         s.video = true;
       })},
      {"pmuc and camera are not read", "<presence><c xmlns='http://jabber.org/protocol/caps' "
                                       "ext='pmuc-v1 camera-v1' feature='x'/></presence>",
       true, expect([](Status& s) { s.know_capabilities = true; })},
      {"caps of another namespace ignored", "<presence><c xmlns='urn:other' ver='h'/></presence>", true,
       expect([](Status&) {})},
      {"long ver cut", "<presence><c xmlns='http://jabber.org/protocol/caps' ver='" + std::string(400, 'v') +
                           "'/></presence>",
       true, expect([](Status& s) {
         // The 400 single-byte characters are cut to exactly kMaxVersionBytes. Taking the length
         // from the constant keeps the row right if the limit changes, as long as it stays at or
         // below 400.
         s.know_capabilities = true;
         s.version = std::string(PresencePushTask::kMaxVersionBytes, 'v');
       })},
      {"delay and nick", "<presence><x xmlns='jabber:x:delay' stamp='20260102T03:04:05'/>"
                         "<nick xmlns='http://jabber.org/protocol/nick'>" + std::string(300, 'n') + "</nick></presence>",
       true, expect([](Status& s) {
         // The stamp is kept as the text that was sent, not converted to a time.
         s.sent_time = "20260102T03:04:05";
         s.nick = std::string(PresencePushTask::kMaxNickBytes, 'n');
       })},
  };
  for (const Case& c : cases) {
    Status status;
    // Stops the test at the first row with the wrong outcome, as the field checks below would say
    // nothing useful about a status that was not read as expected.
    ASSERT_EQ(Parse(c.xml, &status), c.signalled) << c.name;
    // A dropped presence yields no status, so there are no fields to compare.
    if (!c.signalled) continue;
    const Status& e = c.expected;
    EXPECT_EQ(status.jid, e.jid) << c.name;
    EXPECT_EQ(status.available, e.available) << c.name;
    EXPECT_EQ(status.show, e.show) << c.name;
    EXPECT_EQ(status.priority, e.priority) << c.name;
    EXPECT_EQ(status.status, e.status) << c.name;
    EXPECT_EQ(status.know_capabilities, e.know_capabilities) << c.name;
    EXPECT_EQ(status.caps_node, e.caps_node) << c.name;
    EXPECT_EQ(status.version, e.version) << c.name;
    EXPECT_EQ(status.feature, e.feature) << c.name;
    EXPECT_EQ(status.voice, e.voice) << c.name;
    EXPECT_EQ(status.video, e.video) << c.name;
    // Compared with false and not with the expected status: the reader leaves pmuc and camera
    // unset in every row, even where ext names them.
    EXPECT_FALSE(status.pmuc) << c.name;
    EXPECT_FALSE(status.camera) << c.name;
    EXPECT_EQ(status.sent_time, e.sent_time) << c.name;
    EXPECT_EQ(status.nick, e.nick) << c.name;
  }
}

// What the out task writes, the push task reads back.
TEST(PresencePushTaskTest, ReadsWhatTheOutTaskWrites) {
  // The round trip depends on both tasks using the same element names, namespaces and ext tokens.
  // A change made on one side only shows up here, even if that side's own table was changed to
  // match.
  Status sent = Available();
  sent.know_capabilities = true;
  sent.voice = sent.video = true;
  sent.feature = 7;
  sent.version = "host-b";
  sent.status = "here";
  sent.priority = 4;
  Status read;
  // Goes through the serialized text, so escaping and parsing are part of the round trip. The
  // stamp read back below is kNow as the out task formats it.
  ASSERT_TRUE(Parse(PresenceOutTask::TranslateStatus(sent, kNow)->xml(), &read));
  EXPECT_EQ(read.version, "host-b");
  EXPECT_EQ(read.feature, 7);
  EXPECT_TRUE(read.voice && read.video);
  EXPECT_EQ(read.status, "here");
  EXPECT_EQ(read.priority, 4);
  EXPECT_EQ(read.sent_time, "20260102T03:04:05");
}

}  // namespace
