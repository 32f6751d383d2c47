// The description elements as peers see them, written by hand from the
// wire tables, and what the reader makes of the peer's elements.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QVPlayer/JingleDomain/descriptions/AudioContentDescription.h"
#include "QVPlayer/JingleDomain/descriptions/CallDescriptions.h"
#include "QVPlayer/JingleDomain/descriptions/ContentDescriptionXml.h"
#include "QVPlayer/JingleDomain/descriptions/ContentTypes.h"
#include "base/xml/XmlElement.h"

namespace {

using qvjingle::ContentDescriptionXml;
using qvjingle::MediaContentDescription;

// Descriptions are written to elements and elements read back into descriptions, in the Gingle
// form and in the Jingle form, with hybrid treated as Jingle. Separate tables pin the writer's
// exact text, its refusals, and the reader's results and error texts. A further test sends the
// writer's output through text and back through the reader, which ties the two directions
// together. The ssrc is the detail followed throughout, because unset, zero and the largest value
// must stay distinct.
constexpr int kGingle = cricket::PROTOCOL_GINGLE;
constexpr int kJingle = cricket::PROTOCOL_JINGLE;
constexpr int kHybrid = cricket::PROTOCOL_HYBRID;
// Held in a type wider than 32 bits, so that -1 can mean "not set" while 0 and 4294967295 both
// remain usable ssrc values.
constexpr long long kNoSsrc = -1;

// The ssrc is set on a copy, leaving the object that NewDescription returned unchanged. The
// static_cast is unchecked and relies on the description of the given type deriving from
// MediaContentDescription.
std::unique_ptr<MediaContentDescription> Make(int type, long long ssrc) {
  auto fresh = qvjingle::CallDescriptions::NewDescription(type);
  auto description = static_cast<const MediaContentDescription*>(fresh.get())->Copy();
  if (ssrc != kNoSsrc) description->set_ssrc(static_cast<uint32_t>(ssrc));
  return description;
}

// Compares whole strings, so namespaces, attribute order and quoting are all part of the contract.
// In the Gingle form an ssrc of 0 is written as an empty src-id element while an unset one gives
// no element at all. Sound puts src-id in a namespace of its own; video leaves it in that of the
// description.
TEST(ContentDescriptionXmlTest, WriterGivesTheExactElements) {
  struct Case {
    int type;
    int protocol;
    long long ssrc;
    const char* xml;
  };
  const Case cases[] = {
      {0, kGingle, 1234,
       "<description xmlns=\"http://www.google.com/session/phone\">"
       "<src-id xmlns=\"http://www.google.com/session/audio\">1234</src-id></description>"},
      {0, kGingle, 0,
       "<description xmlns=\"http://www.google.com/session/phone\">"
       "<src-id xmlns=\"http://www.google.com/session/audio\"/></description>"},
      {0, kGingle, kNoSsrc, "<description xmlns=\"http://www.google.com/session/phone\"/>"},
      {0, kGingle, 4294967295LL,
       "<description xmlns=\"http://www.google.com/session/phone\">"
       "<src-id xmlns=\"http://www.google.com/session/audio\">4294967295</src-id></description>"},
      {1, kGingle, 77,
       "<description xmlns=\"http://www.google.com/session/video\">"
       "<src-id>77</src-id></description>"},
      {1, kGingle, 0,
       "<description xmlns=\"http://www.google.com/session/video\"><src-id/></description>"},
      {1, kGingle, kNoSsrc, "<description xmlns=\"http://www.google.com/session/video\"/>"},
      // Jingle never carries the ssrc.
      {0, kJingle, 1234, "<description xmlns=\"urn:xmpp:jingle:apps:rtp:1\" media=\"audio\"/>"},
      {0, kHybrid, kNoSsrc, "<description xmlns=\"urn:xmpp:jingle:apps:rtp:1\" media=\"audio\"/>"},
      {1, kJingle, 9, "<description xmlns=\"urn:xmpp:jingle:apps:rtp:1\" media=\"video\"/>"},
      // The reliable contents are written alike in both forms.
      {2, kGingle, kNoSsrc,
       "<description xmlns=\"http://www.google.com/session/dc\" media=\"control\"/>"},
      {2, kJingle, 5, "<description xmlns=\"http://www.google.com/session/dc\" media=\"control\"/>"},
      {3, kGingle, kNoSsrc,
       "<description xmlns=\"http://www.google.com/session/rv\" media=\"rvideo\"/>"},
      {3, kJingle, kNoSsrc,
       "<description xmlns=\"http://www.google.com/session/rv\" media=\"rvideo\"/>"},
      {4, kGingle, kNoSsrc,
       "<description xmlns=\"http://www.google.com/session/pv\" media=\"pvideo\"/>"},
      {4, kJingle, 3, "<description xmlns=\"http://www.google.com/session/pv\" media=\"pvideo\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    cricket::WriteError error;
    // The description made here is a temporary that is gone after this statement, so the returned
    // element has to stand on its own when it is examined below.
    auto element = ContentDescriptionXml::Write(c.protocol, *Make(c.type, c.ssrc), &error);
    ASSERT_TRUE(element) << error.text;
    EXPECT_EQ(element->Str(), c.xml);
    // A successful write must leave the error text untouched.
    EXPECT_EQ(error.text, "");
  }
}

// Types 5 and 6 can appear in a call's contents but have no description element. The refusal and
// its text are the same for both protocols, so the outcome depends on the type alone.
TEST(ContentDescriptionXmlTest, WriterRefusesContentsWithoutAnElement) {
  struct Case {
    int type;
    int protocol;
    const char* error;
  };
  const Case cases[] = {
      {5, kGingle, "Unknown content type: 5"},
      {5, kJingle, "Unknown content type: 5"},
      {6, kGingle, "Unknown content type: 6"},
      {6, kJingle, "Unknown content type: 6"},
  };
  for (const Case& c : cases) {
    cricket::WriteError error;
    EXPECT_FALSE(ContentDescriptionXml::Write(c.protocol, *Make(c.type, kNoSsrc), &error));
    EXPECT_EQ(error.text, c.error);
  }
}

// The Gingle form picks the class by namespace, the Jingle form by the media attribute. A Gingle
// src-id is read by its leading digits: "12abc" gives 12, while an empty text and "-5" both give 0
// and still count as set. 4294967295 is the last value taken; 4294967296 no longer fits 32 bits
// and fails the whole parse, with the text quoted in the error.
TEST(ContentDescriptionXmlTest, ReaderTakesWhatThePeerWrites) {
  struct Case {
    int protocol;
    const char* xml;
    int type;            // -1: the parse fails
    long long ssrc;      // kNoSsrc: not set
    const char* error;   // for failures
  };
  const Case cases[] = {
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>1234</src-id></description>",
       0, 1234, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>12abc</src-id></description>",
       0, 12, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'/></description>",
       0, 0, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>-5</src-id></description>",
       0, 0, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>4294967295</src-id></description>",
       0, 4294967295LL, ""},
      // A src-id in the wrong namespace is not the ssrc.
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'><src-id>7</src-id></description>",
       0, kNoSsrc, ""},
      {kGingle, "<description xmlns='http://www.google.com/session/phone'/>", 0, kNoSsrc, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/video'><src-id>99</src-id></description>",
       1, 99, ""},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>4294967296</src-id></description>",
       -1, kNoSsrc, "Invalid src-id: 4294967296"},
      {kGingle,
       "<description xmlns='http://www.google.com/session/phone'>"
       "<src-id xmlns='http://www.google.com/session/audio'>99999999999999999999999</src-id>"
       "</description>",
       -1, kNoSsrc, "Invalid src-id: 99999999999999999999999"},
      {kGingle, "<description xmlns='http://www.google.com/session/dc' media='control'/>", -1,
       kNoSsrc, "Unknown content type: http://www.google.com/session/dc"},
      {kGingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>", -1, kNoSsrc,
       "Unknown content type: urn:xmpp:jingle:apps:rtp:1"},
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio'/>", 0, kNoSsrc, ""},
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video'/>", 1, kNoSsrc, ""},
      // The namespace is not looked at in the Jingle form, nor the ssrc read.
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='control'/>", 2, kNoSsrc,
       ""},
      {kHybrid, "<description xmlns='http://www.google.com/session/rv' media='rvideo'/>", 3,
       kNoSsrc, ""},
      {kJingle, "<description media='pvideo'/>", 4, kNoSsrc, ""},
      {kJingle,
       "<description xmlns='http://www.google.com/session/phone' media='audio'>"
       "<src-id xmlns='http://www.google.com/session/audio'>5</src-id></description>",
       0, kNoSsrc, ""},
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='data'/>", -1, kNoSsrc,
       "Unknown media: data"},
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media=''/>", -1, kNoSsrc,
       "Unknown media: "},
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1'/>", -1, kNoSsrc,
       "element 'urn:xmpp:jingle:apps:rtp:1:description' missing required attribute 'media'"},
      // An attribute "media" in a namespace is not the one asked for.
      {kJingle, "<description xmlns='urn:xmpp:jingle:apps:rtp:1' xmlns:x='x' x:media='audio'/>",
       -1, kNoSsrc,
       "element 'urn:xmpp:jingle:apps:rtp:1:description' missing required attribute 'media'"},
      // Neither form yields the contents that have no element.
      {kJingle, "<description xmlns='Common session' media='Common'/>", -1, kNoSsrc,
       "Unknown media: Common"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::unique_ptr<buzz::XmlElement> element(buzz::XmlElement::ForStr(c.xml));
    // Separates a mistake in the table's XML from a failure of the reader, and guards the
    // dereference below.
    ASSERT_TRUE(element);
    cricket::ParseError error;
    auto description = ContentDescriptionXml::Parse(c.protocol, *element, &error);
    // A failure is judged by the null result and the exact error text; the ssrc column has no
    // meaning for such a row.
    if (c.type < 0) {
      EXPECT_FALSE(description);
      EXPECT_EQ(error.text, c.error);
      continue;
    }
    ASSERT_TRUE(description) << error.text;
    EXPECT_EQ(description->type(), c.type);
    // Checked apart from the value, because an empty src-id yields 0 and would otherwise look the
    // same as an absent one.
    EXPECT_EQ(description->ssrc_set(), c.ssrc != kNoSsrc);
    if (c.ssrc != kNoSsrc) {
      EXPECT_EQ(description->ssrc(), static_cast<uint32_t>(c.ssrc));
    }
  }
}

// The peer chooses the length of the attribute, so an error that quoted it whole would grow with
// the peer's input.
TEST(ContentDescriptionXmlTest, ErrorsQuoteAtMostABoundedPieceOfThePeersText) {
  const std::string media(100000, 'm');
  std::unique_ptr<buzz::XmlElement> element(buzz::XmlElement::ForStr(
      "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='" + media + "'/>"));
  ASSERT_TRUE(element);
  cricket::ParseError error;
  EXPECT_FALSE(ContentDescriptionXml::Parse(kJingle, *element, &error));
  // The fixed prefix takes 15 characters, so a total below 200 leaves at most 184 for the quoted
  // piece and whatever marks the cut.
  EXPECT_EQ(error.text.compare(0, 15, "Unknown media: "), 0);
  EXPECT_LT(error.text.size(), 200u);
}

// Covers two types in the Gingle form and five in the Jingle form, each with three ssrc settings:
// 21 round trips. Both calls are given a null error, which shows that the caller may do without
// one.
TEST(ContentDescriptionXmlTest, WrittenElementsReadBackInBothForms) {
  for (int protocol : {kGingle, kJingle}) {
    for (int type = 0; type <= 4; ++type) {
      if (protocol == kGingle && type >= 2) continue;  // Gingle reads only sound and video
      // Zero is included because it is written as an empty element, and the reader must turn that
      // back into a set ssrc of 0.
      for (long long ssrc : {kNoSsrc, 0LL, 42LL}) {
        SCOPED_TRACE(testing::Message() << protocol << " " << type << " " << ssrc);
        auto element = ContentDescriptionXml::Write(protocol, *Make(type, ssrc), nullptr);
        ASSERT_TRUE(element);
        // Goes through the serialised text instead of handing over the element in memory, so that
        // escaping and namespace declarations are exercised as well.
        std::unique_ptr<buzz::XmlElement> reread(buzz::XmlElement::ForStr(element->Str()));
        ASSERT_TRUE(reread);
        auto back = ContentDescriptionXml::Parse(protocol, *reread, nullptr);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), type);
        // An ssrc of 42 returns as 42 in the Gingle form, but comes back unset in the Jingle form
        // because the writer leaves it out there.
        const bool carries_ssrc = protocol == kGingle && ssrc != kNoSsrc;
        EXPECT_EQ(back->ssrc_set(), carries_ssrc);
        if (carries_ssrc) {
          EXPECT_EQ(back->ssrc(), static_cast<uint32_t>(ssrc));
        }
      }
    }
  }
}

// The dynamic_cast would give null if Copy returned a plain base object. The last check covers the
// other half: copying a description without an ssrc must not mark one as set.
TEST(ContentDescriptionXmlTest, CopyKeepsClassAndSsrc) {
  qvjingle::AudioContentDescription audio;
  audio.set_ssrc(5);
  auto copy = audio.Copy();
  EXPECT_NE(dynamic_cast<qvjingle::AudioContentDescription*>(copy.get()), nullptr);
  EXPECT_TRUE(copy->ssrc_set());
  EXPECT_EQ(copy->ssrc(), 5u);
  EXPECT_FALSE(qvjingle::AudioContentDescription().Copy()->ssrc_set());
}

}  // namespace
