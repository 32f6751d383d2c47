// The contents of this system's offers and answers, their order, and the
// lookup by media type.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "QVPlayer/JingleDomain/descriptions/MediaContentDescription.h"
#include "base/xml/XmlElement.h"

namespace {

using qvjingle::CallDescriptions;

// Whole offers and answers are flattened into plain name, type and media-type records, so that one
// ordered equality checks contents and sequence together. Offers are built from call parameters or
// from a parsed request element, and an answer is made from the offer object, so the first test
// follows one path from offer to answer. The lookup test instead fills a description by hand,
// mixing contents that match with ones that must be passed over.
struct Content {
  std::string name;
  std::string type;
  int media_type;
  bool operator==(const Content& o) const {
    return name == o.name && type == o.type && media_type == o.media_type;
  }
};

// GoogleTest picks this up through argument-dependent lookup when a comparison fails, so a
// mismatch shows readable fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Content& c) {
  return out << "(" << c.name << ", " << c.type << ", " << c.media_type << ")";
}

// Keeps the order of the description, since the tables compare order too. A content whose
// description is missing or of another class is recorded with media type -1.
std::vector<Content> Contents(const cricket::SessionDescription& description) {
  std::vector<Content> contents;
  for (const cricket::ContentInfo& info : description.contents()) {
    const auto* media = dynamic_cast<const qvjingle::MediaContentDescription*>(info.description.get());
    contents.push_back({info.name, info.type, media ? media->type() : -1});
    // Also holds the builders to leaving the ssrc unset. EXPECT is used because an ASSERT cannot
    // return from a function that gives back a value.
    if (media) {
      EXPECT_FALSE(media->ssrc_set());
    }
  }
  return contents;
}

const char kDc[] = "http://www.google.com/session/dc";
const char kRv[] = "http://www.google.com/session/rv";
const char kPv[] = "http://www.google.com/session/pv";
const char kRtp[] = "urn:xmpp:jingle:apps:rtp:1";

// The answer is not the offer's order with items removed: sound and video move to the front, then
// control and rvideo follow. The Channel Name content is dropped from the answer, even when the
// channel is named "files". With an empty channel name the offer still has that content, under an
// empty name.
TEST(CallDescriptionsTest, OffersAndTheirAnswersInOrder) {
  struct Case {
    bool with_video;
    std::string channel;
    std::vector<Content> offer;
    std::vector<Content> answer;
  };
  const std::vector<Case> cases = {
      {false, "",
       {{"control", kDc, 2}, {"rvideo", kRv, 3}, {"audio", kRtp, 0},
        {"Common", "Common session", 5}, {"", "Channel Name", 6}},
       {{"audio", kRtp, 0}, {"control", kDc, 2}, {"rvideo", kRv, 3},
        {"Common", "Common session", 5}}},
      {true, "files",
       {{"control", kDc, 2}, {"rvideo", kRv, 3}, {"audio", kRtp, 0}, {"video", kRtp, 1},
        {"Common", "Common session", 5}, {"files", "Channel Name", 6}},
       {{"audio", kRtp, 0}, {"video", kRtp, 1}, {"control", kDc, 2}, {"rvideo", kRv, 3},
        {"Common", "Common session", 5}}},
  };
  for (const Case& c : cases) {
    auto offer = CallDescriptions::CreateCallOffer(c.with_video, c.channel);
    EXPECT_EQ(Contents(*offer), c.offer);
    auto answer = CallDescriptions::CreateAnswer(offer.get());
    EXPECT_EQ(Contents(*answer), c.answer);
    // The answer's descriptions are its own, not the offer's.
    for (const cricket::ContentInfo& info : answer->contents())
      EXPECT_NE(info.description, offer->GetContentByName(info.name)->description);
  }
  // A null offer gives an empty description, not a null pointer, so the result can be
  // dereferenced.
  EXPECT_TRUE(CallDescriptions::CreateAnswer(nullptr)->contents().empty());
}

TEST(CallDescriptionsTest, LookupConsidersOnlyThisSystemsContentTypes) {
  cricket::SessionDescription description;
  // A sound description under a foreign content type is not a call's.
  description.AddContent("foreign", "urn:example:other", CallDescriptions::NewDescription(0));
  // Has an accepted type but no description to take a media type from, so the search must step
  // over it without dereferencing null.
  description.AddContent("nodesc", kRtp, nullptr);
  // Two sound contents of equal standing: the earlier one has to win.
  description.AddContent("first-audio", kRtp, CallDescriptions::NewDescription(0));
  description.AddContent("second-audio", kRtp, CallDescriptions::NewDescription(0));
  description.AddContent("pv", kPv, CallDescriptions::NewDescription(4));
  // The content type and the media type are matched separately: this is found as control because
  // its description says 2, although its type string is the one offers use for media type 6.
  description.AddContent("odd-control", "Channel Name", CallDescriptions::NewDescription(2));
  description.AddContent("common", "Common session", CallDescriptions::NewDescription(5));

  struct Case {
    const cricket::ContentInfo* (*find)(const cricket::SessionDescription*);
    int type;
    const char* name;  // null: none found
  };
  const Case cases[] = {
      {CallDescriptions::FirstAudioContent, 0, "first-audio"},
      {CallDescriptions::FirstVideoContent, 1, nullptr},
      {CallDescriptions::FirstControlContent, 2, "odd-control"},
      {CallDescriptions::FirstRVideoContent, 3, nullptr},
      {CallDescriptions::FirstPVideoContent, 4, "pv"},
      {CallDescriptions::FirstCommonContent, 5, "common"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const cricket::ContentInfo* found = c.find(&description);
    // Pointer equality, so the named finder and the general one must return the very same entry,
    // or both null.
    EXPECT_EQ(found, CallDescriptions::FindContentByType(&description, c.type));
    if (!c.name) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->name, c.name);
    }
    EXPECT_EQ(c.find(nullptr), nullptr);
  }
  // Type 6 is absent even though a "Channel Name" content was added, since that one's description
  // has type 2.
  EXPECT_EQ(CallDescriptions::FindContentByType(&description, 6), nullptr);
}

// For the RTP namespace the attributes choose the contents and their order decides the offer's
// order: video_rtp before rtp gives video before audio, "other" adds nothing, and the values play
// no part. A prefixed p:rtp counts as rtp. For "Common session" the first child element names the
// channel, so the text before "files" and the later "b" are ignored.
TEST(CallDescriptionsTest, OffersFromRequestElements) {
  struct Case {
    const char* xml;
    std::vector<Content> offer;
  };
  const std::vector<Case> cases = {
      {"<description xmlns='http://www.google.com/session/dc'/>", {{"control", kDc, 2}}},
      {"<description xmlns='http://www.google.com/session/rv'/>", {{"rvideo", kRv, 3}}},
      {"<description xmlns='http://www.google.com/session/pv'/>", {{"pvideo", kPv, 4}}},
      {"<description xmlns='urn:xmpp:jingle:apps:rtp:1' video_rtp='1' other='2' rtp='3'/>",
       {{"video", kRtp, 1}, {"audio", kRtp, 0}}},
      {"<description xmlns='urn:xmpp:jingle:apps:rtp:1' xmlns:p='urn:p' p:rtp='1'/>",
       {{"audio", kRtp, 0}}},
      {"<description xmlns='urn:xmpp:jingle:apps:rtp:1'/>", {}},
      {"<description xmlns='Common session'>text<files xmlns='urn:n'/><b/></description>",
       {{"Common", "Common session", 5}, {"files", "Channel Name", 6}}},
      // No child: the channel has no name, and the offer no Channel Name content.
      {"<description xmlns='Common session'/>", {{"Common", "Common session", 5}}},
      {"<description xmlns='urn:example:other'/>", {}},
      {"<other xmlns='http://www.google.com/session/dc'/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::unique_ptr<buzz::XmlElement> element(buzz::XmlElement::ForStr(c.xml));
    ASSERT_TRUE(element);
    EXPECT_EQ(Contents(*CallDescriptions::CreateOfferFromRequest(*element)), c.offer);
  }
}

}  // namespace
